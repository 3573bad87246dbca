#include "platform/dialog_host.h"

#include <QCoroSignal>
#include <QScopedPointer>

namespace velmora {

// One open dialog: the object its waiting flow listens to.
class DialogHost::Pending : public QObject {
    Q_OBJECT
public:
    explicit Pending(Kind kind)
        : kind_(kind) {}
    Kind kind() const { return kind_; }

Q_SIGNALS:
    void answered(const QVariant& answer);

private:
    Kind kind_;
};

DialogHost::DialogHost(QObject* parent)
    : QObject(parent) {}

DialogHost::~DialogHost() {
    const auto open = pending_;
    pending_.clear();
    for (const QPointer<Pending>& dialog : open) {
        if (dialog) {
            Q_EMIT dialog->answered(QVariant());
        }
    }
}

QCoro::Task<QVariant> DialogHost::show(Kind kind, QVariantMap arguments) {
    const int id = ++lastId_;
    // The answer reaches this flow through the dialog's object on a later turn of the
    // event loop, and a deletion before that would drop it: the flow lets the object go
    // once it has the answer.
    const QScopedPointer<Pending, QScopedPointerDeleteLater> dialog(new Pending(kind));
    pending_.insert(id, dialog.get());
    Q_EMIT openCountChanged();
    // Listen before announcing it: a window (or test) may answer at once.
    auto answer = qCoro(dialog.get(), &Pending::answered, std::chrono::milliseconds{-1});
    Q_EMIT opened(id, kind, arguments);
    const auto result = co_await std::move(answer);
    co_return result.value_or(QVariant());
}

void DialogHost::close(int id, const QVariant& answer) {
    const QPointer<Pending> dialog = pending_.take(id);
    if (!dialog) {
        return;
    }
    Q_EMIT openCountChanged();
    Q_EMIT closed(id);
    Q_EMIT dialog->answered(answer);
}

std::optional<DialogHost::Kind> DialogHost::kindOf(int id) const {
    const QPointer<Pending> dialog = pending_.value(id);
    return dialog ? std::optional(dialog->kind()) : std::nullopt;
}

} // namespace velmora

#include "dialog_host.moc"
