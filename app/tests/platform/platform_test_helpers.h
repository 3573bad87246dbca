#pragma once

// Shared by the platform tests: readable Qt values in failure messages, and ways
// to run a task to its end that turn an unexpected exception into a test failure
// (QCoro::waitFor alone would wait forever for a task that threw).
#include "qt_printers.h"
#include "task_runner.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::testing {

// The task's value; a task that threw fails the test (and gives T's default).
template <typename T> T completed(QCoro::Task<T> task) {
    auto outcome = run(std::move(task));
    if (!outcome.succeeded()) {
        ADD_FAILURE() << "the task threw: " << outcome.otherError.value_or("a service error");
    }
    if constexpr (!std::is_void_v<T>) {
        return outcome.value ? std::move(*outcome.value) : T{};
    }
}

template <typename E, typename T> QCoro::Task<std::optional<E>> catchFailure(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const E& error) {
        co_return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the task threw another exception: " << error.what();
    }
    co_return std::nullopt;
}

// Runs the task to its end; the exception of type E it ended with, nullopt when it
// finished or ended with another exception (which fails the test).
template <typename E, typename T> std::optional<E> failureOf(QCoro::Task<T> task) {
    return QCoro::waitFor(catchFailure<E>(std::move(task)));
}

// The temporary directory keychain_sandbox.sh runs the test in; empty outside it.
inline QString sandbox() {
    return qEnvironmentVariable("VELMORA_KEYCHAIN_SANDBOX");
}

// Files anywhere in the sandbox that hold the secret as plain bytes, as UTF-16
// or in base64: the forms a settings file would keep it in.
inline QStringList filesHolding(const QString& secret) {
    const QByteArray utf8 = secret.toUtf8();
    const std::vector<QByteArray> forms = {
        utf8,
        utf8.toBase64(),
        QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2),
    };
    QStringList holding;
    QDirIterator files(sandbox(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue; // sockets
        }
        const QByteArray content = file.readAll();
        for (const auto& form : forms) {
            if (content.contains(form)) {
                holding.append(file.fileName());
                break;
            }
        }
    }
    return holding;
}

} // namespace velmora::testing
