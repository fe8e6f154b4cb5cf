"""The seventeen landscapes of the location dataset and how each is drawn.

ROWS holds the planned drawings, one per asset row in table order: crop and
contour interval as the location table gives them. Which elevation file a row
uses comes from the data folder's README (data_catalogue.py). DATA_NOTES holds
what has been learnt about particular files: a reviewed credit line, and where
a file cannot carry the planned drawing (too coarse, heights in steps, noise
above the interval) the wider crop, interval or smoothing it is drawn with.
Those adjustments belong to the file, so a better file for the row gets the
planned drawing again. Titles, descriptions and source lines are built from
the resulting plan, so they always say what is really drawn.
"""

from dataclasses import dataclass, replace
from typing import Optional, Tuple

from data_catalogue import CatalogueEntry

# The planned crop: 6.4 x 4.2 km, the 640 x 420 frame at 10 m per frame unit.
CROP_WIDTH_M = 6400.0
CROP_HEIGHT_M = 4200.0
GRID_STEP_M = 25.0

# Index contours every fourth or fifth line, chosen so that they fall on round
# elevations (200 m over 50 m, 500 m over 100 m, 50 m over 10 m, ...).
INDEX_STEP_FOR_INTERVAL = {5: 4, 10: 5, 20: 5, 25: 4, 50: 4, 100: 5, 200: 5}


@dataclass(frozen=True)
class UtmCrop:
    """A crop given by its corners in a UTM zone (EPSG code, metres)."""
    epsg: int
    zone_name: str
    west: float
    south: float
    east: float
    north: float
    grid_step_m: float = GRID_STEP_M


@dataclass(frozen=True)
class CentredCrop:
    """A crop centred on a point, in a transverse Mercator frame about that point."""
    lat: float
    lon: float
    width_m: float = CROP_WIDTH_M
    height_m: float = CROP_HEIGHT_M
    grid_step_m: float = GRID_STEP_M

    def widened(self, factor: int) -> "CentredCrop":
        """The same frame over a larger area; the grid keeps its cell count."""
        return replace(self, width_m=self.width_m * factor, height_m=self.height_m * factor,
                       grid_step_m=self.grid_step_m * factor)


@dataclass(frozen=True)
class TerrainRow:
    asset_id: str
    snake_name: str
    landscape: str
    crop: object
    interval_m: int
    # Contour levels that carry the route ids instead of running numbers.
    route_levels: Tuple[int, ...] = ()
    id_digits: int = 4
    index_opacity: str = "0.78"


@dataclass(frozen=True)
class DataNotes:
    """What is known about one elevation file."""
    credit: str = ""
    interval_m: Optional[int] = None  # drawn instead of the row's interval
    crop_factor: int = 1              # crop widened by this factor
    smoothing_sigma_m: float = 0.0    # Gaussian smoothing before contouring
    reason: str = ""                  # why, for the drawing's description


@dataclass(frozen=True)
class DrawingPlan:
    """A row as it is really drawn, with the data it is drawn from."""
    row: TerrainRow
    crop: object
    interval_m: int
    data_file: Optional[str] = None
    data_name: str = ""
    attribution: str = ""
    smoothing_sigma_m: float = 0.0
    adjustment_note: str = ""

    @property
    def has_data(self) -> bool:
        return self.data_file is not None

    @property
    def index_interval_m(self) -> int:
        return self.interval_m * INDEX_STEP_FOR_INTERVAL[self.interval_m]

    @property
    def title(self) -> str:
        return f"{self.row.landscape} - {self.interval_m} metre elevation contours"

    @property
    def source_line(self) -> str:
        if not self.has_data:
            return "No elevation data available yet"
        return f"{self.data_name} terrain / {self.interval_m} m contour interval"


def plan_drawing(row: TerrainRow, entry: Optional[CatalogueEntry]) -> DrawingPlan:
    if entry is None or entry.data_file is None:
        return DrawingPlan(row, row.crop, row.interval_m)
    notes = DATA_NOTES.get(entry.data_file, DataNotes())
    crop = row.crop.widened(notes.crop_factor) if notes.crop_factor != 1 else row.crop
    return DrawingPlan(row, crop, notes.interval_m or row.interval_m, entry.data_file, entry.data_name,
                       notes.credit or entry.derived_credit, notes.smoothing_sigma_m, notes.reason)


SRTM_CREDIT = "Elevation data: SRTM 3-arc-second, NASA/USGS, public domain."
VIEWFINDER_CREDIT = "Elevation data: Jonathan de Ferranti, viewfinderpanoramas.org (SRTM-based)."

DATA_NOTES = {
    "00-matterhorn/N45E007.hgt": DataNotes(
        credit="Elevation data: SRTM 3-arc-second, NASA/USGS, public domain; void-filled copy, "
               "filling probably by Jonathan de Ferranti, viewfinderpanoramas.org."),
    "02-denali/denali-232m-utm5n.tif": DataNotes(
        credit="Elevation data: U.S. Geological Survey, public domain (US Government work).",
        # 232 m cells leave a 6.4 km crop with under 30 samples across.
        interval_m=200, crop_factor=3,
        reason="widened threefold and contoured at 200 m because the 232 m data is too coarse "
               "for 6.4 x 4.2 km at 100 m"),
    "06-table-mountain/S34E018.hgt": DataNotes(credit=SRTM_CREDIT),
    "07-telescope-peak/N36W118.hgt": DataNotes(credit=VIEWFINDER_CREDIT),
    "09-box-hill/N51W001.hgt": DataNotes(credit=SRTM_CREDIT),
    "10-mount-wilson/mount-wilson-3arcsec-from-8bit-webmercator.tif": DataNotes(
        credit="Elevation data: Jonathan de Ferranti, viewfinderpanoramas.org (SRTM-based), "
               "via 8-bit web-mercator tiles rescaled to metres.",
        # 50 m lines would trace the 20 m steps rather than the ground.
        interval_m=100, smoothing_sigma_m=50.0,
        reason="contoured at 100 m and lightly smoothed (50 m Gaussian) because the source heights "
               "come in about 20 m steps"),
    "11-sparrow-hills/n55_e037_3arc_v1.tif": DataNotes(
        credit="Elevation data: SRTM 3-arc-second (version 1, distributed by USGS EarthExplorer), "
               "NASA/USGS, public domain.",
        interval_m=10,
        reason="contoured at 10 m because 5 m is finer than the radar data's noise"),
    "14-mount-tamalpais/N37W123.hgt": DataNotes(credit=VIEWFINDER_CREDIT),
    "16-mount-fuji/N35E138.hgt": DataNotes(credit=SRTM_CREDIT),
}

ROWS = (
    TerrainRow(
        "matterhorn-reference", "matterhorn_reference", "Matterhorn",
        # Centred on the summit (about 396090 E, 5092300 N); the 3-arc-second
        # tile ends at 46.0 N, some 700 m north of this crop.
        UtmCrop(32632, "UTM zone 32N", 392900.0, 5090200.0, 399300.0, 5094400.0), 50,
        route_levels=(3000, 3500, 4000), id_digits=3, index_opacity="0.76"),
    TerrainRow("african-savanna", "african_savanna", "Ol Doinyo Lengai", CentredCrop(-2.7640000, 35.9140000), 50),
    TerrainRow("alaska", "alaska", "Denali", CentredCrop(63.0691667, -151.0063889), 100),
    TerrainRow("amazon-forest", "amazon_forest", "Pico da Neblina", CentredCrop(0.8047222, -66.0066667), 50),
    TerrainRow("antarctica", "antarctica", "Vinson Massif", CentredCrop(-78.5256000, -85.6172000), 100),
    TerrainRow("beijing", "beijing", "Dongling Mountain", CentredCrop(40.0170861, 115.4536333), 50),
    TerrainRow("cape-town", "cape_town", "Table Mountain", CentredCrop(-33.9621800, 18.4098830), 25),
    TerrainRow("death-valley", "death_valley", "Telescope Peak", CentredCrop(36.1698160, -117.0891983), 50),
    TerrainRow("hong-kong", "hong_kong", "Tai Mo Shan", CentredCrop(22.4118111, 114.1231444), 25),
    TerrainRow("london", "london", "Box Hill / North Downs", CentredCrop(51.2550000, -0.3086111), 10),
    TerrainRow("los-angeles", "los_angeles", "Mount Wilson / San Gabriel", CentredCrop(34.2237590, -118.0616449), 50),
    TerrainRow("moscow", "moscow", "Sparrow Hills", CentredCrop(55.7100000, 37.5430000), 5),
    TerrainRow("mumbai", "mumbai", "Kanheri Hills", CentredCrop(19.2083333, 72.9063889), 20),
    TerrainRow("new-york", "new_york", "Slide Mountain / Catskills", CentredCrop(41.9986111, -74.3863889), 25),
    TerrainRow("san-francisco", "san_francisco", "Mount Tamalpais", CentredCrop(37.9290880, -122.5778290), 25),
    TerrainRow("sahara", "sahara", "Mount Tahat / Hoggar", CentredCrop(23.2888889, 5.5336111), 50),
    TerrainRow("tokyo", "tokyo", "Mount Fuji", CentredCrop(35.3608333, 138.7275000), 100),
)
