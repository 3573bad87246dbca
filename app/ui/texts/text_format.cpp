#include "ui/texts/text_format.h"

namespace velmora {

QString joinNonBlank(const QStringList& parts, const QString& separator) {
    QStringList kept;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) {
            kept.append(trimmed);
        }
    }
    return kept.join(separator);
}

bool isTwoLetterCode(const QString& text) {
    const auto isAsciiLetter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    return text.size() == 2 && isAsciiLetter(text[0]) && isAsciiLetter(text[1]);
}

QString fixedText(double value, int decimals) {
    // Qt already rounds halves away from zero; a small negative value would still
    // read "-0.00".
    const QString text = QString::number(value, 'f', decimals);
    return text.startsWith(u'-') && text.toDouble() == 0 ? text.mid(1) : text;
}

} // namespace velmora
