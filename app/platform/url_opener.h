#pragma once

#include <QCoroTask>
#include <QList>
#include <QUrl>
#include <memory>

namespace velmora {

// Hands an address to the default external application (the browser). The
// answer is whether the system accepted it; it always arrives on a later turn of
// the event loop.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    virtual QCoro::Task<bool> openExternal(QUrl url) = 0;

    // The opener the app uses; the desktop's own unless one was installed.
    static UrlOpener& instance();
    // An empty pointer puts the desktop opener back.
    static void setInstance(std::shared_ptr<UrlOpener> opener);
};

// QDesktopServices: the user's default browser. An empty address is refused.
std::shared_ptr<UrlOpener> makeDesktopUrlOpener();

// Remembers what it was asked to open and answers `accepting` (true unless set);
// an empty address is refused, as the desktop opener refuses it.
class MemoryUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openExternal(QUrl url) override;

    void setAccepting(bool accepting) { accepting_ = accepting; }
    const QList<QUrl>& opened() const { return opened_; }

private:
    QList<QUrl> opened_;
    bool accepting_ = true;
};

} // namespace velmora
