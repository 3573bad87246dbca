/*
 * Drives the home window: the selected section, following the session, the two periodic ticks, the
 * start sequence, the native-state sync and sign-out. The constructor takes the timer intervals
 * from the context's timing, but the timers start only in setUp, which also hooks the application
 * state; firstFrameShown runs startSequence once. Ticks and resumes run syncInBackground, which
 * logs and drops failures, and syncInProgress_ keeps two syncs from overlapping. The coroutines
 * keep QPointer copies of this and of the context and test them after each await, since either may
 * be destroyed while suspended.
 */
#include "ui/controllers/home_controller.h"

#include "ui/app_context.h"
#include "ui/controllers/velmora_browser.h"
#include "ui/texts/home_texts.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace velmora {

Q_LOGGING_CATEGORY(lcHome, "velmora.home", QtWarningMsg)

HomeController::HomeController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {
    if (context_) {
        // Seeded here so that followSession emits signedInChanged only on a real change of state.
        wasSignedIn_ = signedIn();
        connect(context_->auth(), &AuthProvider::changed, this, &HomeController::followSession);
        secondTimer_.setInterval(context_->timing().homeSyncTick);
        quotaTimer_.setInterval(context_->timing().quotaRefreshTick);
    }
    // Connected even without a context; the timers then never start because setUp returns early.
    connect(&secondTimer_, &QTimer::timeout, this, [this] { secondTick(); });
    connect(&quotaTimer_, &QTimer::timeout, this, [this] { quotaTick(); });
}

HomeController::~HomeController() {
    disconnect(applicationState_);
}

void HomeController::followSession() {
    // stateChanged follows every auth notification, while signedInChanged fires only when the
    // boolean flips, so the sections list is rebuilt rarely.
    if (signedIn() != wasSignedIn_) {
        wasSignedIn_ = signedIn();
        Q_EMIT signedInChanged();
    }
    Q_EMIT stateChanged();
}

bool HomeController::signedIn() const {
    return context_ && context_->auth()->isSignedIn();
}

int HomeController::shownSection() const {
    return velmora::shownSection(selectedSection_, signedIn());
}

QList<HomeSectionEntry> HomeController::sections() const {
    QList<HomeSectionEntry> entries;
    for (const HomeSection& section : homeSections(signedIn())) {
        HomeSectionEntry entry;
        static_cast<HomeSection&>(entry) = section;
        entries.append(entry);
    }
    return entries;
}

QString HomeController::title() const {
    // QList::value gives a default HomeSection for an index out of range, so the title is empty
    // instead of a failed access.
    return homeSections(signedIn()).value(shownSection()).title;
}

QString HomeController::subtitle() const {
    return homeSections(signedIn()).value(shownSection()).subtitle;
}

QString HomeController::accountName() const {
    return accountDisplayName(context_ ? context_->auth()->account() : std::nullopt);
}

QString HomeController::accountInitial() const {
    return velmora::accountInitial(context_ ? context_->auth()->account() : std::nullopt);
}

void HomeController::setUp() {
    if (setUp_ || !context_) {
        return;
    }
    setUp_ = true;
    followApplicationState();
    secondTimer_.start();
    quotaTimer_.start();
}

void HomeController::followApplicationState() {
    // The cast fails under a plain QCoreApplication; then no life-cycle events are followed and
    // resumes are never reported.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) {
        return;
    }
    // Seeded with the current state so that becoming active counts as a resume only when the app
    // was not active already.
    lastApplicationState_ = QGuiApplication::applicationState();
    applicationState_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                                [this](Qt::ApplicationState state) {
                                    // Example: Inactive then Active calls applicationResumed; a
                                    // second Active report after Active does not.
                                    const bool resumed = state == Qt::ApplicationActive &&
                                                         lastApplicationState_ != state;
                                    lastApplicationState_ = state;
                                    if (resumed) {
                                        applicationResumed();
                                    }
                                });
}

void HomeController::firstFrameShown() {
    if (started_ || !context_) {
        return;
    }
    started_ = true;
    startSequence();
}

QCoro::Task<> HomeController::startSequence() {
    QPointer<HomeController> self = this;
    // A local copy, because context_ cannot be read after the controller itself is destroyed
    // during an await.
    QPointer<AppContext> context = context_;
    if (!context) {
        co_return;
    }
    co_await context->auth()->refreshUsage();
    if (!self || !context) {
        co_return;
    }
    co_await context->app()->initialize();
    if (!self) {
        co_return;
    }
    co_await syncInBackground();
}

QCoro::Task<> HomeController::syncNativeState() {
    // A call made while a sync runs returns at once without waiting for that sync or seeing its
    // outcome.
    if (!context_ || syncInProgress_) {
        co_return;
    }
    QPointer<HomeController> self = this;
    setSyncInProgress(true);
    // The failure is held so the flag is cleared before rethrowing; otherwise syncInProgress_
    // would stay true and every later sync would be skipped.
    std::exception_ptr failure;
    try {
        // One snapshot of the host for both holders.
        co_await context_->coordinator()->sync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        setSyncInProgress(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> HomeController::syncInBackground() {
    try {
        co_await syncNativeState();
    } catch (const std::exception& error) {
        // Only std::exception is caught here; other exception types still reach the caller.
        qCDebug(lcHome) << "Native state was not synchronised:" << error.what();
    }
}

void HomeController::setSyncInProgress(bool running) {
    syncInProgress_ = running;
    Q_EMIT syncInProgressChanged();
}

QCoro::Task<> HomeController::secondTick() {
    // The rebuild: views bound to the tick (clocks) re-read; the rest follow
    // their holders' notifications.
    ++tick_;
    Q_EMIT ticked();
    co_await syncInBackground();
}

QCoro::Task<> HomeController::quotaTick() {
    QPointer<HomeController> self = this;
    QPointer<AppContext> context = context_;
    if (!context) {
        co_return;
    }
    QPointer<AppProvider> app = context->app();
    // While disconnected only the account usage is refreshed, with no host sync.
    if (!app->isConnected()) {
        co_await context->auth()->refreshUsage();
        co_return;
    }
    co_await context->coordinator()->sync();
    // The sync may have ended the connection, so it is checked again before the app's usage is
    // refreshed.
    if (self && app && app->isConnected()) {
        co_await app->refreshUsage();
    }
}

void HomeController::applicationResumed() {
    if (!context_) {
        return;
    }
    // Neither call is awaited: the usage refresh and the sync run side by side.
    context_->auth()->refreshUsage();
    syncInBackground();
}

void HomeController::selectSection(int index) {
    selectedSection_ = index;
    // Index 1 is History; every selection of it, even a repeated one, bumps the generation so the
    // view is rebuilt.
    if (index == 1) {
        ++historyGeneration_;
    }
    Q_EMIT sectionChanged();
    Q_EMIT stateChanged();
}

void HomeController::signOut() {
    signOutInOrder();
}

QCoro::Task<> HomeController::signOutInOrder() {
    QPointer<HomeController> self = this;
    QPointer<AppContext> context = context_;
    // A second call while one runs returns at once, without navigating.
    if (!context || signingOut_) {
        co_return;
    }
    signingOut_ = true;
    // A connect in progress stops and undoes itself; what is in force ends while the
    // session can still close it at the service.
    co_await context->coordinator()->signOut();
    if (self) {
        signingOut_ = false;
    }
    if (self && context) {
        // Navigation waits until the coordinator's sign-out has finished.
        context->navigator()->replace(QStringLiteral("/login"));
    }
}

void HomeController::signIn() {
    if (context_) {
        context_->navigator()->replace(QStringLiteral("/login"));
    }
}

void HomeController::openResidentialData() {
    openResidentialDataPage();
}

QCoro::Task<> HomeController::openResidentialDataPage() {
    QPointer<HomeController> self = this;
    co_await openVelmoraBrowser(QPointer<QObject>(this), kResidentialDataPath, true);
    if (!self || !context_) {
        co_return;
    }
    co_await rereadAccount();
}

} // namespace velmora
