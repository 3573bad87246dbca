"""The codes by which the service knows cities.

A city's code is the upper-case ASCII form of its name: Unicode NFKD with the
combining marks dropped, a few letters that NFKD leaves alone spelled out
(ß is SS, ø is O, ł is L, ...), and every run of other characters one "_", with
none at either end: "São Paulo" is SAO_PAULO, "Sant’Antioco" SANT_ANTIOCO. A name
with nothing left after that (one in Cyrillic, say) gets X and eight hex digits
of the SHA-256 of its UTF-8 form, so that it still has a code of its own that
does not depend on where it is listed.

Cities of one list (a region's, or a country's own) whose names give the same
code are told apart by the code of their second-level division (the two "Salem"
of Arkansas: SALEM_FULTON_COUNTY, SALEM_SALINE_COUNTY);
those that are still alike, or have no such division, get a number, 1, 2, ...
from north to south, then from west to east. No code made that way takes one
that a city already has by its name alone. standin/README.md describes the same
convention for the service.
"""

import collections
import hashlib
import re
import unicodedata

# Letters that NFKD does not decompose into a Latin letter and marks.
TRANSLITERATION = {
    "ß": "SS", "ẞ": "SS", "æ": "AE", "Æ": "AE", "œ": "OE", "Œ": "OE",
    "ø": "O", "Ø": "O", "ł": "L", "Ł": "L", "đ": "D", "Đ": "D", "ð": "D", "Ð": "D",
    "þ": "TH", "Þ": "TH", "ı": "I", "ħ": "H", "Ħ": "H", "ŧ": "T", "Ŧ": "T",
    "ŋ": "NG", "Ŋ": "NG", "ə": "E", "Ə": "E", "ɛ": "E", "Ɛ": "E", "ɔ": "O", "Ɔ": "O",
    "ĸ": "K", "ɨ": "I", "ƙ": "K", "ɓ": "B", "ɗ": "D", "ƴ": "Y",
}


def folded_code(name):
    """The upper-case ASCII form of a name; empty when nothing of it is Latin."""
    decomposed = unicodedata.normalize("NFKD", name)
    latin = "".join(TRANSLITERATION.get(ch, ch) for ch in decomposed
                    if not unicodedata.combining(ch))
    return re.sub(r"[^A-Z0-9]+", "_", latin.upper()).strip("_")


def city_code(name):
    """A city's code by its name alone."""
    code = folded_code(name)
    if code:
        return code
    digest = hashlib.sha256(unicodedata.normalize("NFC", name).encode("utf-8")).hexdigest()
    return "X" + digest[:8].upper()


def distinct_codes(places):
    """Codes for the cities of one list, each different from all the others.

    places: objects with `name`, `division` (the second-level division's name, or
    empty), `lat` and `lng` (numbers). Returns their codes in the same order.
    """
    codes = [city_code(place.name) for place in places]
    shared = {code for code, count in collections.Counter(codes).items() if count > 1}
    taken = set(codes) - shared

    by_division = collections.defaultdict(list)
    for index, code in enumerate(codes):
        if code in shared:
            by_division[with_suffix(code, folded_code(places[index].division))].append(index)

    to_number = []
    for code, members in sorted(by_division.items()):
        # Without a division the code is still the shared one, even when alone.
        if len(members) == 1 and code not in taken and code not in shared:
            codes[members[0]] = code
            taken.add(code)
        else:
            to_number.append((code, members))

    for code, members in to_number:
        number = 0
        for index in sorted(members, key=lambda i: north_to_south(places[i])):
            number += 1
            while f"{code}_{number}" in taken:
                number += 1
            codes[index] = f"{code}_{number}"
            taken.add(codes[index])
    return codes


def with_suffix(code, suffix):
    return f"{code}_{suffix}" if suffix else code


def north_to_south(place):
    return (-place.lat, place.lng, place.name)
