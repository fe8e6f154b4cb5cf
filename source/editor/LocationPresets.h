#pragma once

#include "terrain/TerrainAssets.h"

namespace skelland::locations
{
// One entry of the location menu: a place and season with its typical air,
// and the landscape drawn on the terrain stage.
struct LocationPreset
{
    const char* name;         // menu text: place and season
    const char* terrainLabel; // landscape name: menu suffix and stage label
    const char* sourceLine;   // data-source line shown on the stage
    float temperatureF;
    float humidityPercent;
    int assetIndex; // row of TerrainAssets::assets; always the preset's own row
};

inline constexpr int presetCount = 17;

// The source lines come from the generated terrain data, so each one names the
// elevation data and contour interval its drawing was really made with.
// clang-format off
inline constexpr LocationPreset locationPresets[presetCount] = {
    {"Matterhorn / Zermatt - reference", "Matterhorn / Zermatt",       TerrainAssets::sourceLines[0],   68.0f, 70.0f,  0},
    {"African Savanna (Summer)",         "Ol Doinyo Lengai",           TerrainAssets::sourceLines[1],   82.0f, 70.0f,  1},
    {"Alaska (Spring)",                  "Denali",                     TerrainAssets::sourceLines[2],   50.0f, 55.0f,  2},
    {"Amazon Forest",                    "Pico da Neblina",            TerrainAssets::sourceLines[3],   90.0f, 82.0f,  3},
    {"Antarctica (Summer)",              "Vinson Massif",              TerrainAssets::sourceLines[4],  -20.0f,  1.0f,  4},
    {"Beijing (Spring)",                 "Dongling Mountain",          TerrainAssets::sourceLines[5],   73.0f, 48.0f,  5},
    {"Cape Town (Spring)",               "Table Mountain",             TerrainAssets::sourceLines[6],   68.0f, 76.0f,  6},
    {"Death Valley (Summer)",            "Telescope Peak",             TerrainAssets::sourceLines[7],  100.0f, 21.0f,  7},
    {"Hong Kong (Spring)",               "Tai Mo Shan",                TerrainAssets::sourceLines[8],   75.0f, 81.0f,  8},
    {"London (Spring)",                  "Box Hill / North Downs",     TerrainAssets::sourceLines[9],   57.0f, 74.0f,  9},
    {"Los Angeles (Spring)",             "Mount Wilson / San Gabriel", TerrainAssets::sourceLines[10],  73.0f, 70.0f, 10},
    {"Moscow (Winter)",                  "Sparrow Hills",              TerrainAssets::sourceLines[11],  27.0f, 83.0f, 11},
    {"Mumbai (Spring)",                  "Kanheri Hills",              TerrainAssets::sourceLines[12],  88.0f, 70.0f, 12},
    {"New York (Spring)",                "Slide Mountain / Catskills", TerrainAssets::sourceLines[13],  63.0f, 59.0f, 13},
    {"S. Francisco (Spring)",            "Mount Tamalpais",            TerrainAssets::sourceLines[14],  66.0f, 73.0f, 14},
    {"Sahara (Summer)",                  "Mount Tahat / Hoggar",       TerrainAssets::sourceLines[15], 100.0f, 35.0f, 15},
    {"Tokyo (Winter)",                   "Mount Fuji",                 TerrainAssets::sourceLines[16],  48.0f, 52.0f, 16},
};
// clang-format on

static_assert(presetCount == TerrainAssets::assetCount, "every location has exactly one drawing");

constexpr bool assetIndicesAreOwnRows()
{
    for (int row = 0; row < presetCount; ++row)
        if (locationPresets[row].assetIndex != row)
            return false;
    return true;
}
static_assert(assetIndicesAreOwnRows(), "the editor uses one index for the preset and its drawing");
} // namespace skelland::locations
