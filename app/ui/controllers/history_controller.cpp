/*
 * Loads the account's usage history through the API client and turns the sessions into cards whose
 * country names come from the app holder's countries. The constructor records the current location
 * tree, subscribes to the app holder and starts the first load; followCatalogue then emits changed
 * only when a different tree object arrives, so the cards are re-read without a new request. Each
 * load takes a new generation number and drops its answer if a newer load started or the
 * controller is gone. Adding data opens the browser, awaits rereadAccount and then reloads.
 */
#include "ui/controllers/history_controller.h"

#include "ui/app_context.h"
#include "ui/controllers/velmora_browser.h"
#include "ui/texts/history_texts.h"

#include <QLoggingCategory>

namespace velmora {

Q_LOGGING_CATEGORY(lcHistory, "velmora.history", QtWarningMsg)

HistoryController::HistoryController(QObject* parent)
    : QObject(parent)
    , context_(AppContext::current()) {
    // Without a context nothing is followed and load returns at once, so the outcome stays at
    // loading for good.
    if (context_) {
        namedFrom_ = context_->app()->locationTree();
        connect(context_->app(), &AppProvider::changed, this, &HistoryController::followCatalogue);
    }
    load();
}

// The holder notifies every second; the list is only renamed when a catalogue arrives.
void HistoryController::followCatalogue() {
    // shared_ptr comparison is by pointer, so only a replaced catalogue object counts, not the
    // holder's every-second notifications.
    if (context_ && context_->app()->locationTree() != namedFrom_) {
        namedFrom_ = context_->app()->locationTree();
        Q_EMIT changed();
    }
}

QString HistoryController::outcome() const {
    switch (outcome_) {
    case Outcome::loading:
        return QStringLiteral("loading");
    case Outcome::unavailable:
        return QStringLiteral("unavailable");
    case Outcome::empty:
        return QStringLiteral("empty");
    case Outcome::sessions:
        break;
    }
    // The sessions case falls through to here, which also covers any value outside the enum.
    return QStringLiteral("sessions");
}

QList<HistorySession> HistoryController::sessionCards() const {
    const QList<CountryOption> countries =
        context_ ? context_->app()->countries() : QList<CountryOption>();
    QList<HistorySession> cards;
    for (const UsageSession& session : sessions_) {
        HistorySession card;
        // Only the SessionCardTexts base is assigned; HistorySession adds property declarations
        // and no data of its own.
        static_cast<SessionCardTexts&>(card) = sessionCardTexts(session, countries);
        cards.append(card);
    }
    return cards;
}

void HistoryController::refresh() {
    load();
}

QCoro::Task<> HistoryController::load() {
    if (!context_) {
        co_return;
    }
    QPointer<HistoryController> self = this;
    // Example: a refresh starts load 2 while load 1 is still awaiting; load 1 then sees generation
    // 1 against 2 and discards its answer, leaving loading_ to load 2.
    const quint64 generation = ++loadGeneration_;
    loading_ = true;
    outcome_ = Outcome::loading;
    Q_EMIT changed();

    // Stays empty when the request or usedSessions throws, which later becomes unavailable rather
    // than empty.
    std::optional<QList<UsageSession>> loaded;
    try {
        const Json answer = co_await context_->auth()->apiClient().history();
        loaded = usedSessions(answer);
    } catch (const std::exception& error) {
        qCDebug(lcHistory) << "History was not loaded:" << error.what();
    }
    // self is tested first because loadGeneration_ cannot be read once the controller is destroyed
    // during the await.
    if (!self || generation != loadGeneration_) {
        co_return;
    }
    sessions_ = loaded.value_or(QList<UsageSession>{});
    outcome_ =
        !loaded ? Outcome::unavailable : (sessions_.isEmpty() ? Outcome::empty : Outcome::sessions);
    loading_ = false;
    Q_EMIT changed();
}

void HistoryController::addData() {
    addResidentialData();
}

QCoro::Task<> HistoryController::addResidentialData() {
    QPointer<HistoryController> self = this;
    // The controller may be destroyed while the browser is open, hence the guarded pointer and the
    // check after it.
    co_await openVelmoraBrowser(QPointer<QObject>(this), kResidentialDataPath, true);
    if (!self || !context_) {
        co_return;
    }
    co_await rereadAccount();
    if (self) {
        co_await load();
    }
}

} // namespace velmora
