#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The parts that are not blank, trimmed, in their order, joined with `separator`.
QString joinNonBlank(const QStringList& parts, const QString& separator = QStringLiteral(", "));

// Exactly two letters A to Z, small or capital: the shape of a country or region code.
bool isTwoLetterCode(const QString& text);

// The number with exactly `decimals` decimals, halves rounded away from zero as
// people round (5.125 gives 5.13); never "-0.00".
QString fixedText(double value, int decimals);

} // namespace velmora
