#include "ui/controllers/app_update_controller.h"

#include "platform/url_opener.h"
#include "ui/app_context.h"

#include <QUrl>

namespace velmora {

namespace {

const QString kVersionName = QStringLiteral("versionName");
const QString kTitle = QStringLiteral("title");
const QString kReleaseNotes = QStringLiteral("releaseNotes");
const QString kDownloadUrl = QStringLiteral("downloadUrl");
const QString kForceUpdate = QStringLiteral("forceUpdate");

// An empty text is a valid (empty) reference; the opener refuses it.
std::optional<QUrl> parsedLink(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!text.isEmpty() && !url.isValid()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

AppUpdateController::AppUpdateController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {}

QVariantMap AppUpdateController::argumentsFor(const AppUpdateInfo& info) {
    return {{kVersionName, info.versionName},
            {kTitle, info.title},
            {kReleaseNotes, info.releaseNotes},
            {kDownloadUrl, info.downloadUrl},
            {kForceUpdate, info.forceUpdate}};
}

void AppUpdateController::setArguments(const QVariantMap& arguments) {
    info_ = UpdateOffer{AppUpdateInfo{
        .versionName = arguments.value(kVersionName).toString(),
        .title = arguments.value(kTitle).toString(),
        .releaseNotes = arguments.value(kReleaseNotes).toString(),
        .downloadUrl = arguments.value(kDownloadUrl).toString(),
        .forceUpdate = arguments.value(kForceUpdate).toBool(),
    }};
    Q_EMIT infoChanged();
}

QString AppUpdateController::versionLabel() const {
    return QStringLiteral("VERSION ") + info_.versionName;
}

QString AppUpdateController::title() const {
    const QString title = info_.title.trimmed();
    return title.isEmpty() ? QStringLiteral("Update available") : title;
}

QString AppUpdateController::notes() const {
    const QString notes = info_.releaseNotes.trimmed();
    return notes.isEmpty() ? QStringLiteral("A new version of Velmora VPN is ready with the latest "
                                            "improvements and fixes.")
                           : notes;
}

void AppUpdateController::setOpening(bool opening, QString error) {
    isOpening_ = opening;
    errorMessage_ = std::move(error);
    Q_EMIT stateChanged();
}

void AppUpdateController::downloadUpdate() {
    download();
}

QCoro::Task<> AppUpdateController::download() {
    if (isOpening_ || !context_) {
        co_return;
    }
    const std::optional<QUrl> link = parsedLink(info_.downloadUrl);
    if (!link) {
        setOpening(false, kLinkUnavailable);
        co_return;
    }
    setOpening(true, QString());

    QPointer<AppUpdateController> self = this;
    bool opened = false;
    try {
        opened = co_await context_->urlOpener().openExternal(*link);
    } catch (...) {
        // A failure to open counts as a refusal.
    }
    if (!self) {
        co_return;
    }
    if (!opened) {
        setOpening(false, kOpenFailed);
        co_return;
    }
    setOpening(false, QString());
    if (!info_.forceUpdate) {
        Q_EMIT closeRequested();
    }
}

void AppUpdateController::later() {
    if (!isOpening_ && !info_.forceUpdate) {
        Q_EMIT closeRequested();
    }
}

bool AppUpdateController::canDismiss() const {
    return !info_.forceUpdate;
}

} // namespace velmora
