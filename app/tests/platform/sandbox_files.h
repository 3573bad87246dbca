#pragma once

// For tests run through keychain_sandbox.sh: the throw-away directory that holds
// their HOME, and a search of it for a secret kept in the clear.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

namespace velmora::testing {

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
