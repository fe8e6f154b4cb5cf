"""Checks the committed terrain assets in source/terrain/: encoding layers and
the layout of every drawing, row by row."""

import re
import unittest
import xml.etree.ElementTree as ET

from tests.support import (FRAME_HEIGHT, FRAME_WIDTH, contour_paths, decode_asset, decoded_rows, path_points,
                           read_committed_assets, read_source_lines, svg_tag)

# row: (id, text constant, landscape, interval drawn in metres, crop centre or None for the UTM crop, has data)
EXPECTED_ROWS = [
    ("matterhorn-reference", "terrain_matterhorn_reference", "Matterhorn", 50, None, True),
    ("african-savanna", "terrain_african_savanna", "Ol Doinyo Lengai", 50, (-2.7640000, 35.9140000), False),
    ("alaska", "terrain_alaska", "Denali", 200, (63.0691667, -151.0063889), True),
    ("amazon-forest", "terrain_amazon_forest", "Pico da Neblina", 50, (0.8047222, -66.0066667), False),
    ("antarctica", "terrain_antarctica", "Vinson Massif", 100, (-78.5256000, -85.6172000), False),
    ("beijing", "terrain_beijing", "Dongling Mountain", 50, (40.0170861, 115.4536333), False),
    ("cape-town", "terrain_cape_town", "Table Mountain", 25, (-33.9621800, 18.4098830), True),
    ("death-valley", "terrain_death_valley", "Telescope Peak", 50, (36.1698160, -117.0891983), True),
    ("hong-kong", "terrain_hong_kong", "Tai Mo Shan", 25, (22.4118111, 114.1231444), False),
    ("london", "terrain_london", "Box Hill / North Downs", 10, (51.2550000, -0.3086111), True),
    ("los-angeles", "terrain_los_angeles", "Mount Wilson / San Gabriel", 100, (34.2237590, -118.0616449), True),
    ("moscow", "terrain_moscow", "Sparrow Hills", 10, (55.7100000, 37.5430000), True),
    ("mumbai", "terrain_mumbai", "Kanheri Hills", 20, (19.2083333, 72.9063889), False),
    ("new-york", "terrain_new_york", "Slide Mountain / Catskills", 25, (41.9986111, -74.3863889), False),
    ("san-francisco", "terrain_san_francisco", "Mount Tamalpais", 25, (37.9290880, -122.5778290), True),
    ("sahara", "terrain_sahara", "Mount Tahat / Hoggar", 50, (23.2888889, 5.5336111), False),
    ("tokyo", "terrain_tokyo", "Mount Fuji", 100, (35.3608333, 138.7275000), True),
]

PATH_ATTRIBUTES = {"id", "d", "pathLength", "vector-effect", "data-elevation-m"}
ROUTE_ELEVATIONS = {"terrain-route-1": 3000, "terrain-route-2": 3500, "terrain-route-3": 4000}


class EncodingTest(unittest.TestCase):
    def test_table_lists_the_seventeen_rows_in_order(self):
        assets = read_committed_assets()
        self.assertEqual([(a.asset_id, a.constant) for a in assets], [row[:2] for row in EXPECTED_ROWS])

    def test_every_asset_decodes_to_exactly_its_raw_length(self):
        for asset in read_committed_assets():
            with self.subTest(asset.asset_id):
                self.assertEqual(len(asset.base64_text), asset.base64_length)
                self.assertNotIn("\n", asset.base64_text)
                svg = decode_asset(asset)
                self.assertEqual(len(svg), asset.raw_length)
                svg.decode("utf-8")

    def test_decoding_rejects_a_damaged_text(self):
        # The checks above are only worth something if a fault would show.
        asset = read_committed_assets()[0]
        asset.base64_text = asset.base64_text[:12] + "A" + asset.base64_text[13:]  # inside the header
        with self.assertRaises(Exception):
            decode_asset(asset)


class LayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = decoded_rows()
        cls.source_lines = read_source_lines()

    def each_row(self):
        """(row number, parsed drawing, expected values) for the seventeen rows."""
        return [(number, root, expected)
                for number, ((_, root), expected) in enumerate(zip(self.rows, EXPECTED_ROWS))]

    def test_document_elements_in_order(self):
        for number, root, (_, _, landscape, interval, centre, has_data) in self.each_row():
            with self.subTest(row=number):
                self.assertEqual(root.tag, svg_tag("svg"))
                self.assertEqual(root.get("viewBox"), "0 0 640 420")
                self.assertNotIn("width", root.attrib)
                self.assertNotIn("height", root.attrib)
                children = list(root)
                self.assertEqual([c.tag for c in children],
                                 [svg_tag("title"), svg_tag("desc"), ET.Comment, svg_tag("g")])
                title, desc, comment, lines = children
                self.assertEqual(title.text, f"{landscape} - {interval} metre elevation contours")
                self.assertTrue(desc.text.startswith("North-up crop of "))
                if centre is None:
                    self.assertIn("UTM zone 32N", desc.text)
                else:
                    self.assertIn(f"centred at {centre[0]:.7f}, {centre[1]:.7f}", desc.text)
                if has_data:
                    self.assertIn("Elevation data: ", desc.text)
                else:
                    self.assertIn("No elevation data is available", desc.text)
                self.assertNotIn("\n", comment.text)
                self.assertEqual(lines.attrib, {"id": "terrain-lines", "fill": "none", "stroke": "#ffffff",
                                                "stroke-linejoin": "round", "stroke-linecap": "round"})
                minor, index = list(lines)
                self.assertEqual([minor.tag, index.tag], [svg_tag("g")] * 2)
                self.assertEqual(minor.attrib, {"stroke-opacity": "0.48", "stroke-width": "0.7"})
                self.assertEqual(index.attrib, {"stroke-opacity": "0.76" if number == 0 else "0.78",
                                                "stroke-width": "1"})
                self.assertTrue(all(child.tag == svg_tag("path") for child in list(minor) + list(index)))

    def test_paths_ids_elevations_and_index_spacing(self):
        for number, root, (_, _, _, interval, _, has_data) in self.each_row():
            with self.subTest(row=number):
                minor, index = list(root.find(svg_tag("g")))
                paths = contour_paths(root)
                self.assertEqual(len(paths) > 0, has_data)
                for path in paths:
                    self.assertEqual(set(path.attrib), PATH_ATTRIBUTES)
                    self.assertEqual(path.get("pathLength"), "1000")
                    self.assertEqual(path.get("vector-effect"), "non-scaling-stroke")
                    self.assertEqual(int(path.get("data-elevation-m")) % interval, 0)
                if not has_data:
                    continue
                index_levels = {int(p.get("data-elevation-m")) for p in index}
                minor_levels = {int(p.get("data-elevation-m")) for p in minor}
                self.assertTrue(index_levels)
                # Index lines are every fourth or fifth line: all of those levels and none of the others.
                spacings = [step * interval for step in (4, 5)
                            if all(level % (step * interval) == 0 for level in index_levels)
                            and not any(level % (step * interval) == 0 for level in minor_levels)]
                self.assertEqual(len(spacings), 1, sorted(index_levels))
                self.assert_running_ids(paths, digits=3 if number == 0 else 4,
                                        routes=ROUTE_ELEVATIONS if number == 0 else {})

    def assert_running_ids(self, paths, digits, routes):
        """Numbers 0..n-1 over both groups, in order of elevation; route ids take
        the place of their numbers."""
        by_number, route_paths = {}, []
        for path in paths:
            path_id = path.get("id")
            if path_id in routes:
                self.assertEqual(int(path.get("data-elevation-m")), routes[path_id])
                route_paths.append(path)
                continue
            match = re.fullmatch(rf"terrain-line-(\d{{{digits}}})", path_id)
            self.assertIsNotNone(match, path_id)
            by_number[int(match.group(1))] = path
        self.assertEqual(len(route_paths), len(routes))
        self.assertEqual(len(by_number), len(paths) - len(routes))
        gaps = sorted(set(range(len(paths))) - set(by_number))
        self.assertEqual(len(gaps), len(routes))
        route_paths.sort(key=lambda p: p.get("id"))
        ordered = {**by_number, **dict(zip(gaps, route_paths))}
        elevations = [int(ordered[n].get("data-elevation-m")) for n in range(len(paths))]
        self.assertEqual(elevations, sorted(elevations))

    def test_path_data_stays_in_the_frame_and_drawings_reach_every_edge(self):
        for number, root, (_, _, _, _, _, has_data) in self.each_row():
            with self.subTest(row=number):
                xs, ys = [], []
                for path in contour_paths(root):
                    points, closed = path_points(path.get("d"))
                    self.assertGreaterEqual(len(points), 3 if closed else 2)
                    xs += [x for x, _ in points]
                    ys += [y for _, y in points]
                if has_data:
                    self.assertEqual((min(xs), max(xs), min(ys), max(ys)), (0.0, FRAME_WIDTH, 0.0, FRAME_HEIGHT))

    def test_source_lines_name_the_data_and_interval_drawn(self):
        self.assertEqual(len(self.source_lines), len(EXPECTED_ROWS))
        for number, root, (_, _, _, interval, _, has_data) in self.each_row():
            with self.subTest(row=number):
                line = self.source_lines[number]
                if not has_data:
                    self.assertEqual(line, "No elevation data available yet")
                    continue
                match = re.fullmatch(r"(.+) terrain / (\d+) m contour interval", line)
                self.assertIsNotNone(match, line)
                self.assertEqual(int(match.group(2)), interval)
                self.assertNotIn("GLO-30", line)  # no GLO-30 data has been used so far
                self.assertIn(f"{match.group(1)} elevation", root.find(svg_tag("desc")).text)


if __name__ == "__main__":
    unittest.main()
