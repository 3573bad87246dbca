#include "ui/controllers/connection_details_controller.h"

#include "platform/url_opener.h"
#include "ui/app_context.h"
#include "ui/controllers/profile_view_texts.h"

#include <QLoggingCategory>
#include <QUrl>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcDetails, "velmora.profiles", QtWarningMsg)

} // namespace

ConnectionDetailsController::ConnectionDetailsController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {}

QList<InfoRowText> ConnectionDetailsController::rows() const {
    return result_ ? connectionDetailsRows(*result_) : QList<InfoRowText>();
}

void ConnectionDetailsController::start(const QVariant& result) {
    if (started_) {
        return;
    }
    started_ = true;
    if (auto given = exitDetailsFrom(result)) {
        result_ = std::move(given);
        isPending_ = false;
        Q_EMIT stateChanged();
        return;
    }
    inspect();
}

QCoro::Task<> ConnectionDetailsController::inspect() {
    isPending_ = true;
    Q_EMIT stateChanged();
    QPointer<ConnectionDetailsController> self = this;
    std::optional<ProxyDiagnosticsResult> result;
    try {
        result = co_await ProxyDiagnostics::inspect();
    } catch (const std::exception& error) {
        // The sheet says so in its own words; the reason is for developers.
        qCInfo(lcDetails) << "The exit address could not be inspected:" << error.what();
    }
    if (!self) {
        co_return;
    }
    result_ = result;
    isPending_ = false;
    Q_EMIT stateChanged();
}

void ConnectionDetailsController::openInfo(const QString& path) {
    openInfoPage(path);
}

QCoro::Task<> ConnectionDetailsController::openInfoPage(QString path) {
    QPointer<AppContext> context = context_;
    if (!context) {
        co_return;
    }
    QPointer<ConnectionDetailsController> self = this;
    const QUrl address(context->settings().webOrigin + path);
    bool opened = false;
    try {
        opened = co_await context->urlOpener().openExternal(address);
    } catch (...) {
        // A failure to open counts as a refusal.
    }
    if (!opened && self && context) {
        context->showMessageBar(kOpenFailed);
    }
}

} // namespace velmora
