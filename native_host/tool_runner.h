#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

namespace velmora::host {

// What one run of a command-line tool gave.
struct ToolRun {
    bool started = false;
    bool finished = false; // ended by itself within the time limit
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return finished && exitCode == 0; }
};

// Starts the program `process` is set up for and waits until it runs; false when it
// cannot start. A program that is not there fails at once instead of after a wait.
QCoro::Task<bool> startProgram(QProcess& process);

// Runs `program` directly (never through a shell) with `arguments`, collecting both
// outputs. A run that outlasts `limit` is killed and reported unfinished.
QCoro::Task<ToolRun> runTool(QString program, QStringList arguments,
                             std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace velmora::host
