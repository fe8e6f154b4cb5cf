"""The generator on a synthetic elevation model: a cone whose contours are
known circles. The peak sits north-east of the crop centre so that a flipped
or transposed frame shows, and a void on one flank must be filled for its
contour to stay closed."""

import math
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import generate_terrain
from terrain_rows import CentredCrop, DrawingPlan, TerrainRow
from tests.cone import PEAK_EAST_M, PEAK_M, PEAK_NORTH_M, SLOPE, VOID_DISTANCE_WEST_M, write_cone
from tests.support import svg_tag

CENTRE_LAT, CENTRE_LON = 45.0, 7.0
METRES_PER_FRAME_UNIT = 10.0


class ConeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        write_cone(Path(cls.folder.name) / "cone.tif", CENTRE_LAT, CENTRE_LON)
        row = TerrainRow("cone", "cone", "Cone", CentredCrop(CENTRE_LAT, CENTRE_LON), 100)
        cls.plan = DrawingPlan(row, row.crop, row.interval_m, "cone.tif", "Synthetic", "Test data.")
        cls.drawing = generate_terrain.trace_drawing(cls.plan, Path(cls.folder.name))
        cls.paths = cls.drawing.paths

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_one_closed_contour_per_level_in_order(self):
        self.assertEqual([p.elevation_m for p in self.paths], list(range(100, 1000, 100)))
        self.assertTrue(all(p.closed for p in self.paths))  # the 400 m line only if its void was filled
        self.assertGreater(self.drawing.filled_void_cells, 0)

    def test_contours_are_circles_of_the_expected_radius_around_the_peak(self):
        peak = (320 + PEAK_EAST_M / METRES_PER_FRAME_UNIT, 210 - PEAK_NORTH_M / METRES_PER_FRAME_UNIT)  # north up
        void = (peak[0] - VOID_DISTANCE_WEST_M / METRES_PER_FRAME_UNIT, peak[1])
        for path in self.paths:
            with self.subTest(elevation=path.elevation_m):
                expected = (PEAK_M - path.elevation_m) / SLOPE / METRES_PER_FRAME_UNIT
                self.assertGreaterEqual(len(path.points), 8)
                for x, y in path.points:
                    point = (x / 10, y / 10)
                    # Filled heights are an interpolation, not the cone itself.
                    tolerance = 2.5 if math.dist(point, void) < 15 else 0.5
                    self.assertAlmostEqual(math.dist(point, peak), expected, delta=tolerance)

    def test_svg_puts_the_500_m_line_among_the_index_contours(self):
        root = ET.fromstring(generate_terrain.svg_document(self.plan, self.drawing, "cone"))
        minor, index = list(root.find(svg_tag("g")))
        self.assertEqual([p.get("data-elevation-m") for p in index], ["500"])
        self.assertEqual([p.get("id") for p in index], ["terrain-line-0004"])
        self.assertEqual(len(minor), 8)
        self.assertEqual(root.find(svg_tag("title")).text, "Cone - 100 metre elevation contours")


if __name__ == "__main__":
    unittest.main()
