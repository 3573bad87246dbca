#include "platform/dialog_host.h"

#include <QCoroSignal>

namespace velmora {

// One open dialog: the object its waiting flow listens to.
class DialogHost::Pending : public QObject {
    Q_OBJECT
public:
    explicit Pending(QString kind)
        : kind_(std::move(kind)) {}
    const QString& kind() const { return kind_; }

Q_SIGNALS:
    void answered(const QVariant& answer);

private:
    QString kind_;
};

DialogHost::DialogHost(QObject* parent)
    : QObject(parent) {}

DialogHost::~DialogHost() {
    const auto open = pending_;
    pending_.clear();
    for (const QPointer<Pending>& dialog : open) {
        if (dialog) {
            Q_EMIT dialog->answered(QVariant());
            dialog->deleteLater();
        }
    }
}

QCoro::Task<QVariant> DialogHost::show(QString kind, QVariantMap arguments) {
    const int id = ++lastId_;
    auto* dialog = new Pending(kind);
    pending_.insert(id, dialog);
    Q_EMIT openCountChanged();
    // Listen before announcing it: a window (or test) may answer at once.
    auto answer = qCoro(dialog, &Pending::answered, std::chrono::milliseconds{-1});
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
    dialog->deleteLater();
}

QString DialogHost::kindOf(int id) const {
    const QPointer<Pending> dialog = pending_.value(id);
    return dialog ? dialog->kind() : QString();
}

} // namespace velmora

#include "dialog_host.moc"
