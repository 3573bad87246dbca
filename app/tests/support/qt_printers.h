#pragma once

// Readable failure messages for Qt texts (GoogleTest would print their bytes), and
// the conversion tests use for texts from the std side.
#include <QString>
#include <QStringList>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i == 0 ? "" : ", ");
        PrintTo(list[i], out);
    }
    *out << ']';
}

namespace velmora::testing {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace velmora::testing
