#pragma once

#include "models/location_tree.h"
#include "ui/texts/history_texts.h"
#include "ui/texts/usage_session.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora {

class AppContext;

// One session card as the history view reads it.
struct HistorySession : SessionCardTexts {
    Q_GADGET
    QML_VALUE_TYPE(historySession)
    Q_PROPERTY(QString countryCode MEMBER countryCode)
    Q_PROPERTY(QString countryName MEMBER countryName)
    Q_PROPERTY(QString locationLine MEMBER locationLine)
    Q_PROPERTY(QString dateLine MEMBER dateLine)
    Q_PROPERTY(QString usedAmount MEMBER usedAmount)
    // The card in one sentence, for screen readers.
    Q_PROPERTY(QString spokenText MEMBER spokenText)
};

// The usage history: loads the account's sessions at once and on every refresh,
// follows only the latest load, and lists the sessions that used residential data
// with the country names of the installed catalogue (renamed when another arrives).
class HistoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A load is pending: the section shows only the loading animation.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // How the last load ended: "loading", "unavailable", "empty" or "sessions".
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    // The listed sessions as their cards show them.
    Q_PROPERTY(QList<velmora::HistorySession> sessions READ sessionCards NOTIFY changed)

public:
    static inline const QString kResidentialDataPath = QStringLiteral("/residential-gb");

    // Starts the first load at once.
    explicit HistoryController(QObject* parent = nullptr);

    bool loading() const { return loading_; }
    QString outcome() const;
    const QList<UsageSession>& sessions() const { return sessions_; }
    QList<HistorySession> sessionCards() const;

    // Pull to refresh, "Try again" and the refresh key.
    Q_INVOKABLE void refresh();
    // The quota card's "Add Data".
    Q_INVOKABLE void addData();

    // A new load that becomes the followed one; ends when it ends.
    QCoro::Task<> load();
    QCoro::Task<> addResidentialData();

Q_SIGNALS:
    void changed();

private:
    enum class Outcome { loading, unavailable, empty, sessions };

    void followCatalogue();

    QPointer<AppContext> context_;
    bool loading_ = false;
    Outcome outcome_ = Outcome::loading;
    QList<UsageSession> sessions_;
    // The catalogue the country names were last taken from.
    std::shared_ptr<const LocationTree> namedFrom_;
    // Only the newest load may set the list.
    quint64 loadGeneration_ = 0;
};

} // namespace velmora
