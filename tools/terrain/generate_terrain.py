#!/usr/bin/python3
"""Draws the seventeen terrain contour maps from real elevation models and
writes them, encoded, as C++ source for the plug-in.

For each row of terrain_rows.ROWS, with the elevation file that the data
folder's README names for it: warp the file into a north-up metric grid over
the row's crop, fill small voids, contour it with GDAL, simplify the lines
lightly, map them into the 640 x 420 drawing frame and write the SVG; then
gzip it, base64 it and emit source/terrain/TerrainAssets.h and .cpp.

Needs Debian's GDAL and numpy bindings (python3-gdal, python3-numpy). The
output is deterministic: the same inputs and tools give byte-identical files.

    /usr/bin/python3 tools/terrain/generate_terrain.py [--data DIR] [--out DIR] [--svg-dir DIR]
"""

import argparse
import base64
import hashlib
import struct
import sys
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Sequence, Tuple
from xml.sax.saxutils import escape, quoteattr

import numpy as np
from osgeo import gdal, ogr, osr

from data_catalogue import read_catalogue
from terrain_rows import ROWS, DrawingPlan, UtmCrop, plan_drawing

gdal.UseExceptions()
ogr.UseExceptions()
osr.UseExceptions()

REPO_ROOT = Path(__file__).resolve().parents[2]
DEFAULT_DATA_DIR = REPO_ROOT.parent / "shared" / "terrain"
DEFAULT_OUT_DIR = REPO_ROOT / "source" / "terrain"
GENERATOR_NAME = "tools/terrain/generate_terrain.py"

FRAME_WIDTH = 640
FRAME_HEIGHT = 420
TENTHS = 10  # coordinates are written with one decimal

NODATA = -32768.0
# Voids up to about 2 km across (at the 25 m grid) are filled by interpolation;
# anything larger stays empty rather than being invented.
VOID_SEARCH_DISTANCE_CELLS = 40
# Douglas-Peucker tolerance in frame units: removes grid-step jitter that is
# invisible at the drawing's scale, keeps every visible bend.
SIMPLIFY_TOLERANCE_FRAME = 0.5

# Some compilers cap the length of a single string literal.
CPP_CHUNK_CHARS = 4000

# gzip member header: magic, deflate, no flags, mtime 0, XFL 2 (best
# compression), OS 255 (unknown) - fixed so that output does not vary by host.
GZIP_HEADER = bytes([0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x02, 0xFF])

SVG_NAMESPACE = "http://www.w3.org/2000/svg"
MINOR_GROUP_ATTRIBUTES = 'stroke-opacity="0.48" stroke-width="0.7"'


@dataclass(frozen=True)
class Frame:
    """A crop in a north-up metric projection; bounds in that projection's metres."""
    srs_wkt: str
    west: float
    south: float
    east: float
    north: float
    grid_step_m: float

    @property
    def metres_per_frame_unit(self) -> float:
        return min((self.east - self.west) / FRAME_WIDTH, (self.north - self.south) / FRAME_HEIGHT)


@dataclass(frozen=True)
class Contour:
    elevation_m: int
    points: Tuple[Tuple[float, float], ...]  # projected metres
    closed: bool


@dataclass(frozen=True)
class FramePath:
    elevation_m: int
    points: Tuple[Tuple[int, int], ...]  # frame coordinates in tenths
    closed: bool

    def path_data(self) -> str:
        commands = [f"M{_tenths(self.points[0][0])} {_tenths(self.points[0][1])}"]
        commands += [f"L{_tenths(x)} {_tenths(y)}" for x, y in self.points[1:]]
        if self.closed:
            commands.append("Z")
        return "".join(commands)


@dataclass(frozen=True)
class Drawing:
    paths: Tuple[FramePath, ...] = ()
    filled_void_cells: int = 0  # grid cells without data, filled by interpolation


@dataclass(frozen=True)
class EncodedAsset:
    plan: DrawingPlan
    svg_text: str
    base64_text: str
    contour_count: int

    @property
    def raw_length(self) -> int:
        return len(self.svg_text.encode("utf-8"))


# ---------------------------------------------------------------------------
# Crop and elevation grid

def local_transverse_mercator(lat: float, lon: float) -> osr.SpatialReference:
    """North-up metric frame whose grid north is true north at the crop centre."""
    srs = osr.SpatialReference()
    srs.ImportFromProj4(f"+proj=tmerc +lat_0={lat!r} +lon_0={lon!r} +k=1 +x_0=0 +y_0=0 "
                        "+datum=WGS84 +units=m +no_defs")
    return srs


def crop_frame(crop) -> Frame:
    if isinstance(crop, UtmCrop):
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(crop.epsg)
        return Frame(srs.ExportToWkt(), crop.west, crop.south, crop.east, crop.north, crop.grid_step_m)
    srs = local_transverse_mercator(crop.lat, crop.lon)
    half_w, half_h = crop.width_m / 2, crop.height_m / 2
    return Frame(srs.ExportToWkt(), -half_w, -half_h, half_w, half_h, crop.grid_step_m)


def read_elevation_grid(path: Path, frame: Frame, smoothing_sigma_m: float = 0.0) -> Tuple[gdal.Dataset, int]:
    """Warps the elevation file onto the crop's grid (bilinear), fills small
    voids and optionally smooths; returns the grid and the number of cells
    filled. The grid's cell centres lie on the crop's edges, so contours reach
    the frame edges exactly."""
    step = frame.grid_step_m
    columns = int(round((frame.east - frame.west) / step)) + 1
    rows = int(round((frame.north - frame.south) / step)) + 1
    grid = gdal.Warp(
        "", str(path), format="MEM", dstSRS=frame.srs_wkt,
        outputBounds=(frame.west - step / 2, frame.south - step / 2,
                      frame.east + step / 2, frame.north + step / 2),
        width=columns, height=rows, resampleAlg="bilinear",
        outputType=gdal.GDT_Float32, dstNodata=NODATA, multithread=False)
    band = grid.GetRasterBand(1)
    void_cells = int((band.ReadAsArray() == NODATA).sum())
    if void_cells:
        gdal.FillNodata(band, None, VOID_SEARCH_DISTANCE_CELLS, 0)
    if smoothing_sigma_m > 0:
        heights = band.ReadAsArray().astype(np.float64)
        valid = heights != NODATA
        smoothed = gaussian_smooth(np.where(valid, heights, 0.0), smoothing_sigma_m / step)
        weight = gaussian_smooth(valid.astype(np.float64), smoothing_sigma_m / step)
        result = np.where(valid, smoothed / np.maximum(weight, 1e-12), NODATA)
        band.WriteArray(result.astype(np.float32))
    filled_cells = void_cells - int((band.ReadAsArray() == NODATA).sum())
    return grid, filled_cells


def gaussian_smooth(values: np.ndarray, sigma_cells: float) -> np.ndarray:
    """Separable Gaussian blur; edges are extended by reflection."""
    radius = max(1, int(np.ceil(3 * sigma_cells)))
    offsets = np.arange(-radius, radius + 1, dtype=np.float64)
    kernel = np.exp(-0.5 * (offsets / sigma_cells) ** 2)
    kernel /= kernel.sum()
    padded = np.pad(values, radius, mode="reflect")
    rows = np.apply_along_axis(lambda r: np.convolve(r, kernel, mode="valid"), 1, padded)
    return np.apply_along_axis(lambda c: np.convolve(c, kernel, mode="valid"), 0, rows)


# ---------------------------------------------------------------------------
# Contours

def trace_contours(grid: gdal.Dataset, interval_m: int, simplify_tolerance_m: float) -> List[Contour]:
    """GDAL's contour lines at every multiple of the interval, lightly simplified."""
    layer_source = ogr.GetDriverByName("Memory").CreateDataSource("contours")
    srs = osr.SpatialReference(wkt=grid.GetProjection())
    layer = layer_source.CreateLayer("contours", srs, ogr.wkbLineString)
    layer.CreateField(ogr.FieldDefn("id", ogr.OFTInteger))
    layer.CreateField(ogr.FieldDefn("elevation", ogr.OFTReal))
    gdal.ContourGenerateEx(grid.GetRasterBand(1), layer, options=[
        f"LEVEL_INTERVAL={interval_m}", "LEVEL_BASE=0", f"NODATA={NODATA}",
        "ID_FIELD=0", "ELEV_FIELD=1"])
    contours = []
    for feature in layer:
        geometry = feature.GetGeometryRef()
        closed = geometry.GetPoint_2D(0) == geometry.GetPoint_2D(geometry.GetPointCount() - 1)
        simplified = geometry.SimplifyPreserveTopology(simplify_tolerance_m)
        points = tuple(simplified.GetPoint_2D(i) for i in range(simplified.GetPointCount()))
        contours.append(Contour(int(round(feature.GetField("elevation"))), points, closed))
    return contours


def _tenths(value: int) -> str:
    return f"{value // TENTHS}.{value % TENTHS}"


def to_frame_path(contour: Contour, frame: Frame) -> Optional[FramePath]:
    """Maps a contour into the frame (x right, y down, north up) at one-decimal
    precision; returns None if nothing drawable is left."""
    x_scale = FRAME_WIDTH * TENTHS / (frame.east - frame.west)
    y_scale = FRAME_HEIGHT * TENTHS / (frame.north - frame.south)
    points: List[Tuple[int, int]] = []
    for x, y in contour.points:
        fx = min(max(int(round((x - frame.west) * x_scale)), 0), FRAME_WIDTH * TENTHS)
        fy = min(max(int(round((frame.north - y) * y_scale)), 0), FRAME_HEIGHT * TENTHS)
        if not points or points[-1] != (fx, fy):
            points.append((fx, fy))
    if contour.closed and len(points) > 1 and points[0] == points[-1]:
        points.pop()  # written as Z
    minimum_points = 3 if contour.closed else 2
    if len(points) < minimum_points:
        return None
    return FramePath(contour.elevation_m, tuple(points), contour.closed)


def trace_drawing(plan: DrawingPlan, data_dir: Path) -> Drawing:
    """All contours of a drawing in the frame, ordered by elevation (then by
    path text, so that the order never depends on GDAL's traversal)."""
    if not plan.has_data:
        return Drawing()
    frame = crop_frame(plan.crop)
    grid, filled_cells = read_elevation_grid(data_dir / plan.data_file, frame, plan.smoothing_sigma_m)
    tolerance_m = SIMPLIFY_TOLERANCE_FRAME * frame.metres_per_frame_unit
    paths = [to_frame_path(c, frame) for c in trace_contours(grid, plan.interval_m, tolerance_m)]
    ordered = sorted((p for p in paths if p is not None), key=lambda p: (p.elevation_m, p.path_data()))
    return Drawing(tuple(ordered), filled_cells)


# ---------------------------------------------------------------------------
# SVG

def _km(metres: float) -> str:
    return f"{metres / 1000:g}"


def crop_sentence(plan: DrawingPlan, drawing: Drawing) -> str:
    crop = plan.crop
    if isinstance(crop, UtmCrop):
        sentence = (f"North-up crop of {_km(crop.east - crop.west)} x {_km(crop.north - crop.south)} km "
                    f"around the summit in {crop.zone_name} (easting {crop.west:.0f} to {crop.east:.0f} m, "
                    f"northing {crop.south:.0f} to {crop.north:.0f} m)")
    else:
        sentence = (f"North-up crop of {_km(crop.width_m)} x {_km(crop.height_m)} km "
                    f"centred at {crop.lat:.7f}, {crop.lon:.7f}")
    if not plan.has_data:
        return f"{sentence}. No elevation data is available for this crop yet, so the drawing holds no contours."
    if not isinstance(crop, UtmCrop):
        sentence += ", in a transverse Mercator frame about that point"
    sentence += f", {plan.data_name} elevation resampled to a {crop.grid_step_m:g} m grid"
    if drawing.filled_void_cells:
        sentence += " with small voids filled by interpolation"
    if plan.adjustment_note:
        sentence += f"; {plan.adjustment_note}"
    return sentence + "."


def file_digest(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def provenance_comment(plan: DrawingPlan, data_dir: Path) -> str:
    if not plan.has_data:
        return f"Generated by {GENERATOR_NAME}; no elevation data for this crop yet"
    digest = file_digest(data_dir / plan.data_file)[:16]
    return f"Generated by {GENERATOR_NAME} from {plan.data_file} (sha256 {digest}); regenerate, do not edit"


def path_ids(plan: DrawingPlan, paths: Sequence[FramePath]) -> List[str]:
    """Running ids in elevation order; on the route levels the longest line of
    the level carries the route id instead of its number."""
    row = plan.row
    if len(paths) > 10 ** row.id_digits:
        raise ValueError(f"{row.asset_id}: {len(paths)} contours do not fit {row.id_digits}-digit ids")
    ids = [f"terrain-line-{number:0{row.id_digits}d}" for number in range(len(paths))]
    for route_number, level in enumerate(row.route_levels if paths else (), start=1):
        on_level = [i for i, p in enumerate(paths) if p.elevation_m == level]
        if not on_level:
            raise ValueError(f"{row.asset_id}: no contour at route level {level} m")
        longest = max(on_level, key=lambda i: (len(paths[i].points), paths[i].path_data()))
        ids[longest] = f"terrain-route-{route_number}"
    return ids


def svg_document(plan: DrawingPlan, drawing: Drawing, comment: str) -> str:
    ids = path_ids(plan, drawing.paths)
    minor, index = [], []
    for path_id, path in zip(ids, drawing.paths):
        element = (f'<path id="{path_id}" d="{path.path_data()}" pathLength="1000" '
                   f'vector-effect="non-scaling-stroke" data-elevation-m="{path.elevation_m}"/>')
        (index if path.elevation_m % plan.index_interval_m == 0 else minor).append(element)
    desc = f"{crop_sentence(plan, drawing)} {plan.attribution}".strip()
    lines = [
        f'<svg xmlns="{SVG_NAMESPACE}" viewBox="0 0 {FRAME_WIDTH} {FRAME_HEIGHT}">',
        f"<title>{escape(plan.title)}</title>",
        f"<desc>{escape(desc)}</desc>",
        f"<!-- {comment.replace('--', '-')} -->",
        '<g id="terrain-lines" fill="none" stroke="#ffffff" stroke-linejoin="round" stroke-linecap="round">',
        f"<g {MINOR_GROUP_ATTRIBUTES}>", *minor, "</g>",
        f'<g stroke-opacity={quoteattr(plan.row.index_opacity)} stroke-width="1">', *index, "</g>",
        "</g>",
        "</svg>",
    ]
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# Encoding

def gzip_member(data: bytes) -> bytes:
    """A gzip member with the fixed header above and maximum compression."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS, 9)
    body = compressor.compress(data) + compressor.flush()
    trailer = struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data) & 0xFFFFFFFF)
    return GZIP_HEADER + body + trailer


def encode_drawing(plan: DrawingPlan, data_dir: Path) -> EncodedAsset:
    drawing = trace_drawing(plan, data_dir)
    svg_text = svg_document(plan, drawing, provenance_comment(plan, data_dir))
    packed = gzip_member(svg_text.encode("utf-8"))
    return EncodedAsset(plan, svg_text, base64.b64encode(packed).decode("ascii"), len(drawing.paths))


# ---------------------------------------------------------------------------
# C++ source

CPP_BANNER = (
    f"// Generated by {GENERATOR_NAME} from ../shared/terrain - do not edit.\n"
    f"// Regenerate with: /usr/bin/python3 {GENERATOR_NAME}\n")


def cpp_string(text: str) -> str:
    """A C string literal; the generator only emits ASCII without quotes or backslashes."""
    if any(c in text for c in '"\\') or not text.isascii():
        raise ValueError(f"text needs escaping: {text!r}")
    return f'"{text}"'


def cpp_header(assets: Sequence[EncodedAsset]) -> str:
    lines = [
        CPP_BANNER.rstrip("\n"),
        "// Terrain contour drawings: each text is the base64 of a gzip member of an SVG",
        "// document of exactly rawLength bytes.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace TerrainAssets",
        "{",
        "struct TerrainAsset",
        "{",
        "    const char* id;",
        "    const char* base64Text;",
        "    std::uint64_t base64Length;",
        "    std::uint64_t rawLength;",
        "};",
        "",
    ]
    lines += [f"extern const char terrain_{a.plan.row.snake_name}[];" for a in assets]
    lines += [
        "",
        f"inline constexpr int assetCount = {len(assets)};",
        "extern const TerrainAsset assets[assetCount];",
        "",
        "// What each drawing really shows: the elevation data and the contour interval.",
        "inline constexpr const char* sourceLines[assetCount] = {",
    ]
    lines += [f"    {cpp_string(a.plan.source_line)}," for a in assets]
    lines += ["};", "} // namespace TerrainAssets", ""]
    return "\n".join(lines)


def cpp_source(assets: Sequence[EncodedAsset]) -> str:
    lines = [CPP_BANNER.rstrip("\n"), "// The long literal lines are deliberate.", "// clang-format off",
             '#include "TerrainAssets.h"', "", "namespace TerrainAssets", "{"]
    for a in assets:
        lines.append(f"// {a.plan.title}: {a.contour_count} contours; {a.plan.source_line}")
        lines.append(f"const char terrain_{a.plan.row.snake_name}[] =")
        chunks = [a.base64_text[i:i + CPP_CHUNK_CHARS] for i in range(0, len(a.base64_text), CPP_CHUNK_CHARS)]
        lines += [f'    "{chunk}"' for chunk in chunks]
        lines[-1] += ";"
        lines.append("")
    lines.append("const TerrainAsset assets[assetCount] = {")
    lines += [f'    {{ "{a.plan.row.asset_id}", terrain_{a.plan.row.snake_name}, {len(a.base64_text)}u, {a.raw_length}u }},'
              for a in assets]
    lines += ["};", "} // namespace TerrainAssets", ""]
    return "\n".join(lines)


def write_text(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as file:
        file.write(text)


def drawing_plans(data_dir: Path) -> List[DrawingPlan]:
    """Each row with the data its README row names (or none)."""
    catalogue = read_catalogue(data_dir / "README.md")
    return [plan_drawing(row, catalogue.get(number)) for number, row in enumerate(ROWS)]


def generate(data_dir: Path, out_dir: Path, svg_dir: Optional[Path] = None) -> List[EncodedAsset]:
    assets = [encode_drawing(plan, data_dir) for plan in drawing_plans(data_dir)]
    write_text(out_dir / "TerrainAssets.h", cpp_header(assets))
    write_text(out_dir / "TerrainAssets.cpp", cpp_source(assets))
    if svg_dir is not None:
        for number, asset in enumerate(assets):
            write_text(svg_dir / f"{number:02d}-{asset.plan.row.asset_id}.svg", asset.svg_text)
    return assets


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", type=Path, default=DEFAULT_DATA_DIR, help="folder of elevation data, one folder per row")
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT_DIR, help="folder for TerrainAssets.h/.cpp")
    parser.add_argument("--svg-dir", type=Path, help="also write each drawing as an SVG file here, for inspection")
    args = parser.parse_args(argv)
    if not (args.data / "README.md").is_file():
        parser.error(f"{args.data} has no README.md naming the elevation files")
    missing = [p.data_file for p in drawing_plans(args.data) if p.has_data and not (args.data / p.data_file).is_file()]
    if missing:
        parser.error(f"missing elevation files in {args.data}: {', '.join(missing)}")
    assets = generate(args.data, args.out, args.svg_dir)
    for number, a in enumerate(assets):
        print(f"{number:2d} {a.plan.row.asset_id:22s} {a.plan.source_line:66s} "
              f"{a.contour_count:5d} contours {len(a.base64_text):8d} base64 chars")
    print(f"total {sum(len(a.base64_text) for a in assets)} base64 chars")
    return 0


if __name__ == "__main__":
    sys.exit(main())
