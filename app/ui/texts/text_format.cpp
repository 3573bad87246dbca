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

QString fixedText(double value, int decimals) {
    // Qt already rounds halves away from zero; a small negative value would still
    // read "-0.00".
    const QString text = QString::number(value, 'f', decimals);
    return text.startsWith(u'-') && text.toDouble() == 0 ? text.mid(1) : text;
}

} // namespace velmora
