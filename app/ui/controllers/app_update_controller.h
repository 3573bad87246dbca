#pragma once

#include "models/app_update.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// The offered update as the update screen reads it.
struct UpdateOffer : AppUpdateInfo {
    Q_GADGET
    QML_VALUE_TYPE(updateOffer)
    Q_PROPERTY(QString versionName MEMBER versionName)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString releaseNotes MEMBER releaseNotes)
    Q_PROPERTY(QString downloadUrl MEMBER downloadUrl)
    Q_PROPERTY(bool forceUpdate MEMBER forceUpdate)
};

// The update screen for one offered update: what it shows and the download
// hand-over to the browser. An optional update can be closed; a mandatory one
// holds the app for the rest of the run.
class AppUpdateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The dialog's arguments, as argumentsFor() makes them; they set `info`.
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY infoChanged)
    // The update shown.
    Q_PROPERTY(velmora::UpdateOffer info READ info NOTIFY infoChanged)
    // "VERSION " and the version name.
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY infoChanged)
    // The update's title, or "Update available" when it is blank.
    Q_PROPERTY(QString title READ title NOTIFY infoChanged)
    // The release notes, or the default sentence when they are blank.
    Q_PROPERTY(QString notes READ notes NOTIFY infoChanged)
    // The update must be installed before the app can be used.
    Q_PROPERTY(bool forceUpdate READ forceUpdate NOTIFY infoChanged)
    // The download link is being handed to the browser.
    Q_PROPERTY(bool isOpening READ isOpening NOTIFY stateChanged)
    // The error above the buttons; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    static inline const QString kLinkUnavailable =
        QStringLiteral("The update link is not available.");
    static inline const QString kOpenFailed =
        QStringLiteral("Unable to open the update download. Please try again.");

    explicit AppUpdateController(QObject* parent = nullptr);

    // The dialog arguments that carry `info` to the screen.
    static QVariantMap argumentsFor(const AppUpdateInfo& info);

    QVariantMap arguments() const { return argumentsFor(info_); }
    void setArguments(const QVariantMap& arguments);
    UpdateOffer info() const { return info_; }
    const AppUpdateInfo& update() const { return info_; }

    QString versionLabel() const;
    QString title() const;
    QString notes() const;
    bool forceUpdate() const { return info_.forceUpdate; }
    bool isOpening() const { return isOpening_; }
    QString errorMessage() const { return errorMessage_; }

    // The download button.
    Q_INVOKABLE void downloadUpdate();
    // The download hand-over; downloadUpdate() starts it, tests await it.
    QCoro::Task<> download();
    // "Later": closes an optional update unless the link is being opened.
    Q_INVOKABLE void later();
    // Whether the back or escape gesture may close the screen.
    Q_INVOKABLE bool canDismiss() const;

Q_SIGNALS:
    void infoChanged();
    void stateChanged();
    // The screen should close (the splash screen then continues).
    void closeRequested();

private:
    void setOpening(bool opening, QString error);

    QPointer<AppContext> context_;
    UpdateOffer info_;
    bool isOpening_ = false;
    QString errorMessage_;
};

} // namespace velmora
