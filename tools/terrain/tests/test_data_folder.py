"""The data folder's README decides which file each row is drawn from: reading
the real one, and picking up a new file by re-running the generator."""

import tempfile
import unittest
from pathlib import Path

import generate_terrain
from data_catalogue import read_catalogue
from terrain_rows import ROWS
from tests.cone import write_cone
from tests.support import (SHARED_TERRAIN, contour_paths, decode_asset, parse_svg, read_committed_assets,
                           read_source_lines, svg_tag)

# Rows with data in the shared folder today, and the data name each gets on the stage.
EXPECTED_DATA_NAMES = {
    0: "SRTM 3-arc-second", 2: "USGS 7.5-arc-second", 6: "SRTM 3-arc-second",
    7: "Viewfinder Panoramas 3-arc-second", 9: "SRTM 3-arc-second", 10: "Viewfinder Panoramas 3-arc-second",
    11: "SRTM 3-arc-second", 14: "Viewfinder Panoramas 3-arc-second", 16: "SRTM 3-arc-second",
}

README_HEADER = """# Test data
| row | landscape | file | data (name for the source line) | ground resolution | licence and credit | notes |
|---|---|---|---|---|---|---|
"""


class SharedReadmeTest(unittest.TestCase):
    def test_rows_with_files_and_their_data_names(self):
        catalogue = read_catalogue(SHARED_TERRAIN / "README.md")
        self.assertEqual(sorted(catalogue), list(range(17)))
        with_files = {n: e.data_name for n, e in catalogue.items() if e.data_file}
        self.assertEqual(with_files, EXPECTED_DATA_NAMES)
        for entry in catalogue.values():
            if entry.data_file:
                self.assertTrue((SHARED_TERRAIN / entry.data_file).is_file(), entry.data_file)


class NewDataTest(unittest.TestCase):
    """A better file for a row needs only its README row: the drawing, title and
    source line follow, and adjustments made for the old file fall away."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        data = Path(cls.folder.name, "data")
        for number, name in ((1, "01-new/cone.tif"), (2, "02-denali/better.tif")):
            (data / name).parent.mkdir(parents=True)
            write_cone(data / name, ROWS[number].crop.lat, ROWS[number].crop.lon)
        (data / "README.md").write_text(README_HEADER + "\n".join([
            "| 1 | Ol Doinyo Lengai | `01-new/cone.tif` | Example GLO-30 (a test cone) | 30 m | test licence | |",
            "| 2 | Denali | `02-denali/better.tif` | Better model, 1-arc-second | 30 m | public domain | |",
            "| 3 | Pico da Neblina | — | none yet | — | — | |",
        ]) + "\n", encoding="utf-8")
        out = Path(cls.folder.name, "out")
        generate_terrain.generate(data, out)
        cls.roots = [parse_svg(decode_asset(asset)) for asset in read_committed_assets(out)]
        cls.source_lines = read_source_lines(out)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_a_row_that_had_no_data_is_drawn_from_its_new_file(self):
        root = self.roots[1]
        self.assertGreater(len(contour_paths(root)), 10)
        self.assertEqual(self.source_lines[1], "Example GLO-30 terrain / 50 m contour interval")
        self.assertEqual(root.find(svg_tag("title")).text, "Ol Doinyo Lengai - 50 metre elevation contours")
        self.assertIn("Elevation data: Example GLO-30 (a test cone); test licence.",
                      root.find(svg_tag("desc")).text)

    def test_a_replaced_file_loses_the_old_files_adjustments(self):
        root = self.roots[2]
        self.assertEqual(self.source_lines[2], "Better model terrain / 100 m contour interval")
        self.assertEqual(root.find(svg_tag("title")).text, "Denali - 100 metre elevation contours")
        self.assertIn("crop of 6.4 x 4.2 km", root.find(svg_tag("desc")).text)

    def test_rows_the_readme_gives_no_file_stay_empty(self):
        for number in (0, 3, 16):
            with self.subTest(row=number):
                self.assertEqual(contour_paths(self.roots[number]), [])
                self.assertEqual(self.source_lines[number], "No elevation data available yet")


if __name__ == "__main__":
    unittest.main()
