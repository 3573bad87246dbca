"""How prominent the catalogue's cities are, from their population.

The population figures come from a GeoNames "cities500" dump (one place a line,
tab-separated, in GeoNames' own column order). Its places are matched to the
catalogue's cities, which come from another GeoNames export of another date, by
the first of these that names exactly one city: country, name and coordinates;
country, first- and second-level division and name; country, first-level division
and name; country and coordinates alone (GeoNames renamed the place in between,
"Sumqayıt" became "Sumgayit", and kept its position to the last digit). A place
that matches no city in any of these ways, or several in each, is left out rather
than guessed.
"""

import collections
import json
import math

# A city this small is not ranked: most of the catalogue is, and ranking every
# village would make the table as large as the catalogue.
MINIMUM_POPULATION = 15000

# GeoNames' dump columns used here.
NAME, LATITUDE, LONGITUDE, COUNTRY, ADMIN1, ADMIN2, POPULATION = 1, 4, 5, 8, 10, 11, 14


def prominence(population):
    """20 × log10(population), rounded: 15,000 inhabitants is 84, ten million 140."""
    return max(1, min(255, round(20 * math.log10(population))))


def read_populations(path):
    """(row, population) of the dump's places of at least MINIMUM_POPULATION."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            row = line.rstrip("\n").split("\t")
            population = int(row[POPULATION] or 0)
            if population >= MINIMUM_POPULATION:
                yield row, population


class CityIndex:
    """The catalogue's cities under each of the keys a dump place is matched by.

    Each city is a `source` record (`name`, `country`, `admin1`, `admin2` and the
    coordinates as GeoNames writes them, `lat_text` and `lng_text`) with the place
    it has in the catalogue: (country, region code or "", city code).
    """

    def __init__(self):
        self._keys = tuple(collections.defaultdict(list) for _ in range(4))

    def add(self, source, listed):
        for table, key in zip(self._keys, self.keys(source.country, source.admin1, source.admin2,
                                                    source.name, source.lat_text,
                                                    source.lng_text)):
            table[key].append(listed)

    @staticmethod
    def keys(country, admin1, admin2, name, lat, lng):
        return ((country, name, lat, lng), (country, admin1, admin2, name), (country, admin1, name),
                (country, lat, lng))

    def find(self, row):
        keys = self.keys(row[COUNTRY], row[ADMIN1], row[ADMIN2], row[NAME].strip(), row[LATITUDE],
                         row[LONGITUDE])
        for table, key in zip(self._keys, keys):
            found = table.get(key, ())
            if len(found) == 1:
                return found[0]
        return None


def build_table(index, dump_path):
    """{country: {region code or "": {city code: prominence}}} and match counts."""
    table = collections.defaultdict(lambda: collections.defaultdict(dict))
    stats = collections.Counter()
    for row, population in read_populations(dump_path):
        listed = index.find(row)
        if listed is None:
            stats["unmatched"] += 1
            continue
        stats["matched"] += 1
        country, region, code = listed
        cities = table[country][region]
        cities[code] = max(cities.get(code, 0), prominence(population))
    return table, stats


def write_table(table, path):
    # One country per line, like the catalogue; keys sorted so that the same inputs
    # always give the same bytes.
    lines = []
    for country in sorted(table):
        regions = {region: dict(sorted(table[country][region].items()))
                   for region in sorted(table[country])}
        lines.append(f"{json_text(country)}:{json_text(regions)}")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("{\n" + ",\n".join(lines) + "\n}\n")


def json_text(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
