#include "platform/url_opener.h"

#include "platform/event_loop_turn.h"

#include <QDesktopServices>

namespace velmora {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    QCoro::Task<bool> openExternal(QUrl url) override {
        co_await laterEventLoopTurn();
        co_return !url.isEmpty() && QDesktopServices::openUrl(url);
    }
};

std::shared_ptr<UrlOpener>& installed() {
    static std::shared_ptr<UrlOpener> opener;
    return opener;
}

} // namespace

UrlOpener& UrlOpener::instance() {
    auto& opener = installed();
    if (!opener) {
        opener = makeDesktopUrlOpener();
    }
    return *opener;
}

void UrlOpener::setInstance(std::shared_ptr<UrlOpener> opener) {
    installed() = std::move(opener);
}

std::shared_ptr<UrlOpener> makeDesktopUrlOpener() {
    return std::make_shared<DesktopUrlOpener>();
}

QCoro::Task<bool> MemoryUrlOpener::openExternal(QUrl url) {
    co_await laterEventLoopTurn();
    opened_.append(url);
    co_return accepting_ && !url.isEmpty();
}

} // namespace velmora
