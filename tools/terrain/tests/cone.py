"""A synthetic elevation model: a cone of known heights, as a 1-arc-second
WGS 84 GeoTIFF like the real tiles, with one small void on its flank."""

from pathlib import Path

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
osr.UseExceptions()

PEAK_EAST_M, PEAK_NORTH_M = 800.0, 500.0  # from the crop centre
PEAK_M, SLOPE, BASE_M = 990.0, 0.6, 20.0  # height = max(BASE, PEAK - SLOPE * distance)
VOID_DISTANCE_WEST_M = (PEAK_M - 400) / SLOPE  # the 400 m line runs through the void
CELL_DEGREES = 1 / 3600.0
HALF_EXTENT_M = (4000.0, 2600.0)  # covers a 6.4 x 4.2 km crop with a margin
NODATA = -32768


def geographic():
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


def azimuthal(lat, lon):
    srs = osr.SpatialReference()
    srs.ImportFromProj4(f"+proj=aeqd +lat_0={lat} +lon_0={lon} +datum=WGS84 +units=m")
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


def write_cone(path: Path, centre_lat: float, centre_lon: float) -> None:
    """The cone's peak lies PEAK_EAST_M east and PEAK_NORTH_M north of the centre."""
    around_centre = azimuthal(centre_lat, centre_lon)
    peak_lon, peak_lat, _ = osr.CoordinateTransformation(around_centre, geographic()).TransformPoint(
        PEAK_EAST_M, PEAK_NORTH_M)
    half_lon = HALF_EXTENT_M[0] / (111320.0 * np.cos(np.radians(centre_lat)))
    half_lat = HALF_EXTENT_M[1] / 110540.0
    columns, rows = int(2 * half_lon / CELL_DEGREES), int(2 * half_lat / CELL_DEGREES)
    west, north = centre_lon - half_lon, centre_lat + half_lat
    lons = west + (np.arange(columns) + 0.5) * CELL_DEGREES
    lats = north - (np.arange(rows) + 0.5) * CELL_DEGREES
    grid_lon, grid_lat = np.meshgrid(lons, lats)
    to_peak = osr.CoordinateTransformation(geographic(), azimuthal(peak_lat, peak_lon))
    xy = np.array(to_peak.TransformPoints(np.column_stack([grid_lon.ravel(), grid_lat.ravel()]).tolist()))
    east, north_of_peak = xy[:, 0].reshape(rows, columns), xy[:, 1].reshape(rows, columns)
    heights = np.maximum(BASE_M, PEAK_M - SLOPE * np.hypot(east, north_of_peak))

    void_x = np.argmin(np.abs(east + VOID_DISTANCE_WEST_M).min(axis=0))
    void_y = np.argmin(np.abs(north_of_peak).min(axis=1))
    heights[void_y - 2:void_y + 2, void_x - 2:void_x + 2] = NODATA

    dataset = gdal.GetDriverByName("GTiff").Create(str(path), columns, rows, 1, gdal.GDT_Float32)
    dataset.SetGeoTransform((west, CELL_DEGREES, 0, north, 0, -CELL_DEGREES))
    dataset.SetProjection(geographic().ExportToWkt())
    dataset.GetRasterBand(1).SetNoDataValue(NODATA)
    dataset.GetRasterBand(1).WriteArray(heights)
    dataset.FlushCache()
