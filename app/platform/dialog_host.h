#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace velmora {

// Modal dialogs and full-screen sheets that a flow waits for. A controller
// awaits show(kind, arguments); the window builds the dialog of that kind when
// `opened` arrives and calls close() with the answer, which ends the wait.
// Tests answer `opened` themselves.
class DialogHost : public QObject {
    Q_OBJECT
    // How many dialogs are open.
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)

public:
    // Every dialog the app has. The window's dialog layers map each to its view.
    enum Kind {
        // The update offer over the whole window.
        Update,
        // The sign-in PIN, a card over the dimmed window.
        SecurityPin,
        // The request for an administrator's approval of the system proxy change.
        AdminApproval,
        // The location picker of the dashboard.
        LocationPicker,
        // The details of the connection in force.
        ConnectionDetails,
    };
    Q_ENUM(Kind)

    explicit DialogHost(QObject* parent = nullptr);
    // Open dialogs end with an invalid answer, so that no waiting flow hangs.
    ~DialogHost() override;

    // Waits until the dialog is closed; its answer, or an invalid QVariant when
    // the host went away first.
    QCoro::Task<QVariant> show(Kind kind, QVariantMap arguments = {});
    // Ignores a dialog that is not open.
    Q_INVOKABLE void close(int id, const QVariant& answer = {});

    int openCount() const { return static_cast<int>(pending_.size()); }
    // The kind of the open dialog `id`; nothing when it is not open.
    std::optional<Kind> kindOf(int id) const;

Q_SIGNALS:
    void opened(int id, velmora::DialogHost::Kind kind, const QVariantMap& arguments);
    void closed(int id);
    void openCountChanged();

private:
    class Pending;

    QHash<int, QPointer<Pending>> pending_;
    int lastId_ = 0;
};

} // namespace velmora
