"""Holds the committed drawings against the real world and against the
elevation files they claim to come from.

Everything here is derived independently of the generator: the crop is read
back from each drawing's own description, the data file from its comment, and
frame points are taken to latitude/longitude with a projection of the tests'
choosing (azimuthal equidistant about the crop centre, which agrees with any
north-up metric frame to well under a metre over a few kilometres).
"""

import hashlib
import math
import re
import unittest
import xml.etree.ElementTree as ET

from osgeo import gdal, osr

from tests.support import (FRAME_HEIGHT, FRAME_WIDTH, SHARED_TERRAIN, contour_paths, decoded_rows,
                           path_points, svg_tag)

gdal.UseExceptions()
osr.UseExceptions()

# Summits that are the highest point of their crop in the data. The highest
# contour must lie less than one interval below the summit, and within a few
# data cells of it on the map (Fuji's top line rings the crater, Kengamine is
# on its rim). The shortfall is an allowance where the data's summit cell lies
# far below the true summit: 90 m cells cut the Matterhorn's needle to 4441 m.
# (row, summit, height m, latitude, longitude, data shortfall m, max distance m)
SUMMITS = [
    (0, "Matterhorn", 4478, 45.97639, 7.65861, 37, 150),
    (2, "Denali", 6190, 63.0691667, -151.0063889, 0, 500),
    (6, "Maclear's Beacon, Table Mountain", 1086, -33.9669, 18.4247, 0, 150),
    (7, "Telescope Peak", 3366, 36.1698160, -117.0891983, 0, 150),
    (16, "Mount Fuji (Kengamine)", 3776, 35.3606, 138.7274, 0, 250),
]
# Mount Tamalpais: the 784 m East Peak is the named summit, but in this 3-arc-
# second data the West Peak cells read higher (783 m against 764 m), so only
# the height is checked there.
SUMMIT_HEIGHT_ONLY = [(14, "Mount Tamalpais", 784)]

SAMPLES_PER_DRAWING = 200


class CropFrame:
    """Maps frame points of one drawing to latitude/longitude, from the crop
    that the drawing's description states."""

    def __init__(self, desc: str):
        utm = re.search(r"UTM zone (\d+)N \(easting (\d+) to (\d+) m, northing (\d+) to (\d+) m\)", desc)
        self.srs = osr.SpatialReference()
        if utm:
            self.srs.ImportFromEPSG(32600 + int(utm.group(1)))
            self.west, self.east, self.south, self.north = map(float, utm.group(2, 3, 4, 5))
        else:
            centred = re.search(r"crop of ([\d.]+) x ([\d.]+) km centred at (-?[\d.]+), (-?[\d.]+)", desc)
            width_km, height_km, lat, lon = map(float, centred.groups())
            self.srs.ImportFromProj4(f"+proj=aeqd +lat_0={lat} +lon_0={lon} +datum=WGS84 +units=m")
            self.west, self.east = -width_km * 500, width_km * 500
            self.south, self.north = -height_km * 500, height_km * 500
        self.srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)

    def to_metres(self, x: float, y: float):
        """Frame point (y down, north up) to the crop's projected metres."""
        return (self.west + x * (self.east - self.west) / FRAME_WIDTH,
                self.north - y * (self.north - self.south) / FRAME_HEIGHT)

    def metres_of(self, lat: float, lon: float):
        geographic = osr.SpatialReference()
        geographic.ImportFromEPSG(4326)
        geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        x, y, _ = osr.CoordinateTransformation(geographic, self.srs).TransformPoint(lon, lat)
        return x, y


class ElevationFile:
    """The source elevation model, sampled by the cells around a point."""

    def __init__(self, path, crop: CropFrame):
        self.dataset = gdal.Open(str(path))
        band = self.dataset.GetRasterBand(1)
        self.heights = band.ReadAsArray().astype(float)
        self.nodata = band.GetNoDataValue()
        self.geotransform = self.dataset.GetGeoTransform()
        source_srs = osr.SpatialReference(wkt=self.dataset.GetProjection())
        source_srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        self.from_crop = osr.CoordinateTransformation(crop.srs, source_srs)

    def neighbourhood(self, x_m: float, y_m: float):
        """Heights of the 3 x 3 cells around the cell holding the point, or None
        where a void (filled by the generator, so not evidence) is among them.
        Any height interpolated at the point lies within their range."""
        sx, sy, _ = self.from_crop.TransformPoint(x_m, y_m)
        origin_x, step_x, _, origin_y, _, step_y = self.geotransform
        column = int(math.floor((sx - origin_x) / step_x))
        row = int(math.floor((sy - origin_y) / step_y))
        cells = self.heights[max(row - 1, 0):row + 2, max(column - 1, 0):column + 2]
        if cells.size == 0 or (self.nodata is not None and (cells == self.nodata).any()):
            return None
        return cells


def drawing_source(root: ET.Element):
    """The data file named in the drawing's comment; checks its digest too."""
    comment = next(child.text for child in root if child.tag is ET.Comment)
    match = re.search(r"from (\S+) \(sha256 ([0-9a-f]+)\)", comment)
    path = SHARED_TERRAIN / match.group(1)
    digest = hashlib.sha256(path.read_bytes()).hexdigest()
    if not digest.startswith(match.group(2)):
        raise AssertionError(f"{path} is not the file the drawing was made from")
    return path


def sampled_vertices(root: ET.Element):
    """Evenly spread (elevation, x, y) vertices of all the drawing's contours."""
    vertices = [(int(path.get("data-elevation-m")), x, y)
                for path in contour_paths(root) for x, y in path_points(path.get("d"))[0]]
    return vertices[::max(1, len(vertices) // SAMPLES_PER_DRAWING)]


class ContoursAgreeWithSourceDataTest(unittest.TestCase):
    """A contour vertex must lie where the elevation model crosses its level:
    the height drawn lies within the range of the model's cells around the
    point. A wrong crop, an axis flip or a unit error puts most vertices on
    ground of another height."""

    @classmethod
    def setUpClass(cls):
        cls.drawings = [(asset.asset_id, root) for asset, root in decoded_rows() if contour_paths(root)]

    def check_vertices(self, root, mirror=lambda x, y: (x, y)):
        crop = CropFrame(root.find(svg_tag("desc")).text)
        model = ElevationFile(drawing_source(root), crop)
        checked, disagreeing = 0, []
        for elevation, x, y in sampled_vertices(root):
            cells = model.neighbourhood(*crop.to_metres(*mirror(x, y)))
            if cells is None:
                continue
            checked += 1
            if not cells.min() <= elevation <= cells.max():
                disagreeing.append((x, y, elevation, cells.min(), cells.max()))
        return checked, disagreeing

    def test_sampled_vertices_sit_on_their_elevation_in_the_model(self):
        for asset_id, root in self.drawings:
            with self.subTest(asset_id):
                checked, disagreeing = self.check_vertices(root)
                self.assertGreaterEqual(checked, SAMPLES_PER_DRAWING // 2)
                self.assertEqual(disagreeing, [])

    def test_the_check_rejects_a_mirrored_drawing(self):
        flips = {"north-south": lambda x, y: (x, FRAME_HEIGHT - y),
                 "east-west": lambda x, y: (FRAME_WIDTH - x, y)}
        for asset_id, root in self.drawings:
            for name, mirror in flips.items():
                with self.subTest(asset_id, flip=name):
                    checked, disagreeing = self.check_vertices(root, mirror)
                    self.assertGreater(len(disagreeing), checked // 2)


class SummitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.roots = [root for _, root in decoded_rows()]

    def interval_and_top(self, root):
        interval = int(re.search(r" - (\d+) metre", root.find(svg_tag("title")).text).group(1))
        top = max(int(p.get("data-elevation-m")) for p in contour_paths(root))
        return interval, top

    def test_highest_contour_lies_within_one_interval_below_the_summit(self):
        cases = [(row, name, height, shortfall) for row, name, height, _, _, shortfall, _ in SUMMITS]
        cases += [(row, name, height, 0) for row, name, height in SUMMIT_HEIGHT_ONLY]
        for row, name, height, shortfall in cases:
            with self.subTest(name):
                interval, top = self.interval_and_top(self.roots[row])
                self.assertLessEqual(top, height)
                self.assertLess(height - shortfall - top, interval)

    def test_highest_contour_surrounds_the_summit_on_the_map(self):
        for row, name, _, lat, lon, _, max_distance in SUMMITS:
            with self.subTest(name):
                root = self.roots[row]
                crop = CropFrame(root.find(svg_tag("desc")).text)
                summit_x, summit_y = crop.metres_of(lat, lon)
                _, top = self.interval_and_top(root)
                distances = [math.dist((summit_x, summit_y), crop.to_metres(x, y))
                             for path in contour_paths(root) if int(path.get("data-elevation-m")) == top
                             for x, y in path_points(path.get("d"))[0]]
                self.assertLessEqual(min(distances), max_distance)


if __name__ == "__main__":
    unittest.main()
