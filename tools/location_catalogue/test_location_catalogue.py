"""Checks of the city code convention and of what the builder writes with it.

Run with `python3 -m unittest` from this directory (CTest does: location_catalogue_tests).
The builder runs on a small cities.json of our own and Debian's iso-codes.
"""

import json
import os
import subprocess
import sys
import tempfile
import types
import unittest

import city_codes
import prominence

HERE = os.path.dirname(os.path.abspath(__file__))


def place(name, division="", lat=0.0, lng=0.0):
    return types.SimpleNamespace(name=name, division=division, lat=lat, lng=lng)


class CityCodeTest(unittest.TestCase):
    def test_names_fold_to_upper_case_ascii(self):
        cases = [
            ("Los Angeles", "LOS_ANGELES"),
            ("São Paulo", "SAO_PAULO"),
            ("Zürich", "ZURICH"),
            ("Düsseldorf", "DUSSELDORF"),
            ("Straße am See", "STRASSE_AM_SEE"),
            ("Tromsø", "TROMSO"),
            ("Ærøskøbing", "AEROSKOBING"),
            ("Œuilly", "OEUILLY"),
            ("Łódź", "LODZ"),
            ("Đakovo", "DAKOVO"),
            ("Þórshöfn", "THORSHOFN"),
            ("Sarıyer", "SARIYER"),
            ("Xırdalan Ələt", "XIRDALAN_ELET"),
            ("Sant’Antioco", "SANT_ANTIOCO"),
            ("O'Fallon", "O_FALLON"),
            ("Winston-Salem", "WINSTON_SALEM"),
            ("  St. John's --  ", "ST_JOHN_S"),
            ("Lyon 03", "LYON_03"),
            ("ﬁgueira", "FIGUEIRA"),  # a ligature NFKD splits
        ]
        for name, code in cases:
            with self.subTest(name=name):
                self.assertEqual(city_codes.city_code(name), code)

    def test_a_name_with_nothing_latin_gets_a_code_of_its_own(self):
        moscow = city_codes.city_code("Москва")
        self.assertRegex(moscow, r"^X[0-9A-F]{8}$")
        self.assertEqual(moscow, city_codes.city_code("Москва"))
        self.assertNotEqual(moscow, city_codes.city_code("Петровец"))
        # Composed or decomposed, the same name has the same code.
        self.assertEqual(city_codes.city_code("Йошкар"), city_codes.city_code("И\u0306ошкар"))


class DistinctCodesTest(unittest.TestCase):
    def test_cities_alone_with_their_code_keep_it(self):
        self.assertEqual(city_codes.distinct_codes([place("Austin"), place("Dallas")]),
                         ["AUSTIN", "DALLAS"])

    def test_namesakes_are_told_apart_by_division_then_by_position(self):
        cases = [
            ("different divisions",
             [place("Springfield", "Greene County"), place("Springfield", "Clark County")],
             ["SPRINGFIELD_GREENE_COUNTY", "SPRINGFIELD_CLARK_COUNTY"]),
            ("one division, numbered north to south",
             [place("Montaigut", "Puy-de-Dôme", 45.9, 2.8),
              place("Montaigut", "Puy-de-Dôme", 46.2, 2.7)],
             ["MONTAIGUT_PUY_DE_DOME_2", "MONTAIGUT_PUY_DE_DOME_1"]),
            ("no division, numbered west to east at one latitude",
             [place("Chitato", "", -7.3, 20.8), place("Chitato", "", -7.3, 20.7)],
             ["CHITATO_2", "CHITATO_1"]),
            ("the one without a division is numbered too",
             [place("Riachão", "Riachão"), place("Riachão", "")],
             ["RIACHAO_RIACHAO", "RIACHAO_1"]),
            ("names that differ only in accents share a code",
             [place("Zürich", "Bezirk Zürich"), place("Zurich", "Bezirk Horgen")],
             ["ZURICH_BEZIRK_ZURICH", "ZURICH_BEZIRK_HORGEN"]),
            ("a made code never takes one a city has by its name",
             [place("Chitato 1"), place("Chitato", "", 1.0), place("Chitato", "", 2.0)],
             ["CHITATO_1", "CHITATO_3", "CHITATO_2"]),
            ("nor does a division suffix",
             [place("Dale", "Dale"), place("Dale", "Other"), place("Dale Dale")],
             ["DALE_DALE_1", "DALE_OTHER", "DALE_DALE"]),
        ]
        for what, places, codes in cases:
            with self.subTest(what):
                self.assertEqual(city_codes.distinct_codes(places), codes)

    def test_the_order_of_the_list_does_not_change_a_code(self):
        places = [place("Falkenberg", "", 51.6, 13.2), place("Falkenberg", "", 52.5, 14.2),
                  place("Falkenberg", "Landkreis Rottal-Inn"), place("Falkenberg", "")]
        forward = dict(zip(map(id, places), city_codes.distinct_codes(places)))
        backward = dict(zip(map(id, places[::-1]), city_codes.distinct_codes(places[::-1])))
        self.assertEqual(forward, backward)
        self.assertEqual(len(set(forward.values())), 4)


class BuilderTest(unittest.TestCase):
    """The builder on a country of four cities: codes written, namesakes kept, ranks."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        root = cls.directory.name
        package = os.path.join(root, "package")
        os.mkdir(package)
        write_json(os.path.join(package, "admin1.json"),
                   [{"code": "US.TX", "name": "Texas"}, {"code": "LI.99", "name": "Unplaced"}])
        write_json(os.path.join(package, "admin2.json"),
                   [{"code": "US.TX.113", "name": "Dallas County"},
                    {"code": "US.TX.439", "name": "Tarrant County"}])
        write_json(os.path.join(package, "cities.json"), [
            city("Dallas", "US", "TX", "113", "32.78306", "-96.80667"),
            city("Österreich Hill", "US", "TX", "113", "32.7", "-96.8"),
            city("Arlington", "US", "TX", "439", "32.73569", "-97.10807"),
            city("Arlington", "US", "TX", "113", "32.6", "-96.9"),
            city("Vaduz", "LI", "99", "", "47.14151", "9.52154"),
        ])
        dump = os.path.join(root, "cities500.txt")
        with open(dump, "w", encoding="utf-8") as f:
            # Dallas by name and coordinates, the Arlington of Tarrant County by its
            # divisions, Vaduz renamed in place; the small Arlington is not ranked.
            f.write(dump_row("Dallas", "32.78306", "-96.80667", "US", "TX", "113", 1300000))
            f.write(dump_row("Arlington", "32.7", "-97.1", "US", "TX", "439", 398000))
            f.write(dump_row("Arlington", "32.6", "-96.9", "US", "TX", "113", 14999))
            f.write(dump_row("Vaduz Town", "47.14151", "9.52154", "LI", "11", "", 36000))
            f.write(dump_row("Elsewhere", "1.0", "1.0", "US", "TX", "", 20000))
        cls.catalogue_path = os.path.join(root, "catalogue.json")
        cls.table_path = os.path.join(root, "prominence.json")
        subprocess.run([sys.executable, os.path.join(HERE, "build_catalogue.py"),
                        "--cities", package, "--output", cls.catalogue_path,
                        "--population", dump, "--prominence", cls.table_path],
                       check=True, capture_output=True)
        with open(cls.catalogue_path, encoding="utf-8") as f:
            cls.catalogue = {country["code"]: country for country in json.load(f)}
        with open(cls.table_path, encoding="utf-8") as f:
            cls.table = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_cities_are_listed_by_code_in_folded_name_order(self):
        texas = next(state for state in self.catalogue["US"]["states"] if state["code"] == "TX")
        self.assertEqual(list(texas["cities"].items()), [
            ("ARLINGTON_DALLAS_COUNTY", "Arlington"),
            ("ARLINGTON_TARRANT_COUNTY", "Arlington"),
            ("DALLAS", "Dallas"),
            ("OSTERREICH_HILL", "Österreich Hill"),
        ])
        self.assertEqual(self.catalogue["US"]["cities"], {})

    def test_a_city_of_an_unmatched_division_is_listed_under_its_country(self):
        self.assertEqual(self.catalogue["LI"]["cities"], {"VADUZ": "Vaduz"})

    def test_the_prominence_table_ranks_large_matched_cities(self):
        self.assertEqual(self.table, {
            "LI": {"": {"VADUZ": 91}},
            "US": {"TX": {"ARLINGTON_TARRANT_COUNTY": 112, "DALLAS": 122}},
        })

    def test_each_country_is_one_line(self):
        with open(self.catalogue_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), len(self.catalogue) + 2)


class ProminenceTest(unittest.TestCase):
    def test_prominence_is_twenty_times_the_decimal_logarithm(self):
        for population, rank in [(15000, 84), (100000, 100), (37400000, 151), (10 ** 13, 255)]:
            with self.subTest(population=population):
                self.assertEqual(prominence.prominence(population), rank)


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False)


def city(name, country, admin1, admin2, lat, lng):
    return {"name": name, "lat": lat, "lng": lng, "country": country, "admin1": admin1,
            "admin2": admin2}


def dump_row(name, lat, lng, country, admin1, admin2, population):
    columns = ["1", name, name, "", lat, lng, "P", "PPL", country, "", admin1, admin2, "", "",
               str(population), "", "0", "UTC", "2023-01-01"]
    return "\t".join(columns) + "\n"


if __name__ == "__main__":
    unittest.main()
