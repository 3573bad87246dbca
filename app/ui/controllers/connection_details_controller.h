#pragma once

#include "services/proxy_diagnostics.h"
#include "ui/texts/connection_details_texts.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora {

class AppContext;

// The connection details sheet: shows the exit address the connect found or,
// when it was given none, inspects the connection in force itself; opens the
// website's pages about the address.
class ConnectionDetailsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The inspection runs.
    Q_PROPERTY(bool isPending READ isPending NOTIFY stateChanged)
    // The details are known (else, once not pending, the inspection failed).
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY stateChanged)
    // The lines of the details, in the order shown; empty without details.
    Q_PROPERTY(QList<velmora::InfoRowText> rows READ rows NOTIFY stateChanged)

public:
    static inline const QString kOpenFailed = QStringLiteral("Unable to open this page right now.");

    explicit ConnectionDetailsController(QObject* parent = nullptr);

    bool isPending() const { return isPending_; }
    bool hasResult() const { return result_.has_value(); }
    QList<InfoRowText> rows() const;

    // Takes the connect's details (ExitDetails, or a map of ip, country, city,
    // region, isp, speed), or inspects when they are absent, empty or not known.
    // Only the first call counts.
    Q_INVOKABLE void start(const QVariant& result);
    // Opens the web origin followed by `path`; tells the user when it cannot.
    Q_INVOKABLE void openInfo(const QString& path);

    // What start() and openInfo() run, for tests to await.
    QCoro::Task<> inspect();
    QCoro::Task<> openInfoPage(QString path);

Q_SIGNALS:
    void stateChanged();

private:
    QPointer<AppContext> context_;
    std::optional<ProxyDiagnosticsResult> result_;
    bool started_ = false;
    // Pending until start() has its details or its inspection is over.
    bool isPending_ = true;
};

} // namespace velmora
