"""Shared helpers for the terrain tests: locations, and an independent reader
of the committed C++ source (it does not reuse the generator's code)."""

import base64
import gzip
import re
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from pathlib import Path
from typing import List, Tuple

REPO_ROOT = Path(__file__).resolve().parents[3]
SHARED_TERRAIN = REPO_ROOT.parent / "shared" / "terrain"
TERRAIN_SOURCE_DIR = REPO_ROOT / "source" / "terrain"
GENERATOR = REPO_ROOT / "tools" / "terrain" / "generate_terrain.py"

SVG_NS = "http://www.w3.org/2000/svg"
GZIP_HEADER = bytes([0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x02, 0xFF])
FRAME_WIDTH, FRAME_HEIGHT = 640, 420


@dataclass
class CommittedAsset:
    asset_id: str
    constant: str
    base64_text: str
    base64_length: int
    raw_length: int


def read_committed_assets(source_dir: Path = TERRAIN_SOURCE_DIR) -> List[CommittedAsset]:
    """The rows of TerrainAssets::assets with their texts, as the compiler sees them."""
    text = (source_dir / "TerrainAssets.cpp").read_text(encoding="utf-8")
    constants = {}
    for match in re.finditer(r"const char (terrain_\w+)\[\] =((?:\s*\"[^\"]*\")+);", text):
        constants[match.group(1)] = "".join(re.findall(r'"([^"]*)"', match.group(2)))
    rows = re.findall(r'\{ "([^"]+)", (terrain_\w+), (\d+)u, (\d+)u \}', text)
    return [CommittedAsset(asset_id, constant, constants[constant], int(b64), int(raw))
            for asset_id, constant, b64, raw in rows]


def read_source_lines(source_dir: Path = TERRAIN_SOURCE_DIR) -> List[str]:
    header = (source_dir / "TerrainAssets.h").read_text(encoding="utf-8")
    block = re.search(r"sourceLines\[assetCount\] = \{(.*?)\};", header, re.S).group(1)
    return re.findall(r'"([^"]*)"', block)


def decode_asset(asset: CommittedAsset) -> bytes:
    """Base64 -> gzip member with the fixed header -> SVG bytes; raises on any fault."""
    packed = base64.b64decode(asset.base64_text, validate=True)
    if packed[:len(GZIP_HEADER)] != GZIP_HEADER:
        raise ValueError(f"{asset.asset_id}: gzip header {packed[:10].hex()}")
    return gzip.decompress(packed)  # also checks the CRC and the stored length


def parse_svg(svg_bytes: bytes) -> ET.Element:
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    parser.feed(svg_bytes)
    return parser.close()


def svg_tag(name: str) -> str:
    return f"{{{SVG_NS}}}{name}"


def contour_paths(root: ET.Element) -> List[ET.Element]:
    return [p for p in root.iter(svg_tag("path"))]


PATH_DATA = re.compile(r"M(\d+\.\d) (\d+\.\d)((?:L\d+\.\d \d+\.\d)+)(Z?)")


def path_points(d: str) -> Tuple[List[Tuple[float, float]], bool]:
    """Vertices of a path written as M x y L x y ... [Z]; raises if it is not."""
    match = PATH_DATA.fullmatch(d)
    if not match:
        raise ValueError(f"unexpected path data: {d[:80]}")
    points = [(float(match.group(1)), float(match.group(2)))]
    points += [(float(x), float(y)) for x, y in re.findall(r"L(\d+\.\d) (\d+\.\d)", match.group(3))]
    return points, match.group(4) == "Z"


def decoded_rows() -> List[Tuple[CommittedAsset, ET.Element]]:
    return [(asset, parse_svg(decode_asset(asset))) for asset in read_committed_assets()]
