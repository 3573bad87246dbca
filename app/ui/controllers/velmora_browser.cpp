/*
 * Builds the website address for a path, exchanging it for a signed session URL when a signed-in
 * visit is asked for, and hands it to the platform URL opener unless the view or the context is
 * gone. It also wraps the account refresh so that its failures are only logged.
 */
#include "ui/controllers/velmora_browser.h"

#include "platform/url_opener.h"
#include "services/app_api_exception.h"
#include "ui/app_context.h"

#include <QLoggingCategory>
#include <QUrl>

namespace velmora {

namespace {
Q_LOGGING_CATEGORY(lcAccount, "velmora.account", QtWarningMsg)
} // namespace

QCoro::Task<> openVelmoraBrowser(QPointer<QObject> view, QString path, bool authenticated) {
    QPointer<AppContext> context = AppContext::current();
    if (!context) {
        co_return;
    }
    // For example, the path "/about" is appended to the configured web origin.
    QString address = context->settings().webOrigin + path;
    if (authenticated) {
        try {
            // Only an AppApiException is turned into a message bar here; any other exception
            // leaves the coroutine and reaches the awaiting caller.
            address = co_await context->auth()->apiClient().webSessionUrl(path);
        } catch (const AppApiException& error) {
            if (view && context) {
                context->showMessageBar(error.message());
            }
            co_return;
        }
    }
    // Nothing opens after the view has gone away during the session request.
    if (!view || !context) {
        co_return;
    }
    co_await context->urlOpener().openExternal(QUrl(address));
}

QCoro::Task<> rereadAccount() {
    QPointer<AppContext> context = AppContext::current();
    if (!context) {
        co_return;
    }
    try {
        co_await context->auth()->refreshAccount();
    } catch (const std::exception& error) {
        // Only the error text is logged, at debug level.
        qCDebug(lcAccount) << "The account was not re-read:" << error.what();
    }
}

} // namespace velmora
