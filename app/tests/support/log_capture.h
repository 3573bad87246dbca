#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace velmora::testing {

// Collects every message Qt logs while it lives, with every category switched on.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        previous_ = qInstallMessageHandler(&LogCapture::record);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
        lines().append(QString::fromUtf8(context.category ? context.category : "") + u' ' +
                       message);
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace velmora::testing
