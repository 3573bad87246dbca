#include "tool_runner.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace velmora::host {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(5);

bool canStart(const QString& program) {
    if (program.contains(QLatin1Char('/'))) {
        return QFileInfo(program).isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

QCoro::Task<bool> startProgram(QProcess& process) {
    if (!canStart(process.program())) {
        co_return false;
    }
    co_return co_await qCoro(process).start(QIODevice::ReadWrite, kStartLimit);
}

QCoro::Task<ToolRun> runTool(QString program, QStringList arguments,
                             std::chrono::milliseconds limit) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    ToolRun run;
    run.started = co_await startProgram(process);
    if (!run.started) {
        co_return run;
    }
    run.finished = co_await qCoro(process).waitForFinished(limit) &&
                   process.exitStatus() == QProcess::NormalExit;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    co_return run;
}

} // namespace velmora::host
