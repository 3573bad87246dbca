#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

// How place names are compared: the forms people type and the forms a catalogue
// writes must meet, so "Sao Paulo", "São Paulo" and São Paulo pasted in
// decomposed form are one name.
namespace velmora {

// Trimmed, lower case, every inner run of white space one space: how duplicate
// places are told by their names as written.
QString normalizeLocationText(QStringView text);

// Case and diacritics folded: compatibility decomposition, combining marks
// dropped, letters that do not decompose (ß, ø, æ, ł, …) spelt out, lower case,
// trimmed, every inner run of white space one space.
QString foldLocationText(QStringView text);

// The code a service writes for a name, in lower case, made from its folded
// form: every run of characters other than a–z and 0–9 becomes one "_", with
// none at either end ("são paulo" gives "sao_paulo"). Empty when nothing of the
// name is left.
QString canonicalLocationCode(QStringView folded);
// The same over folded text in UTF-8.
std::string canonicalLocationCode(std::string_view folded);

} // namespace velmora
