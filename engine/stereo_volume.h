// Stereo placement and master volume: the six pan levels of a preset, and the level tables a
// player's renderers add up, built from the chip's level curve, the pan levels, the master
// volume and the voices muted.
#pragma once

#include <cstdint>

#include "chip/volume_tables.h"

namespace plinkbox {

// 255 = full, 170 = centre, 13 = the far side.
struct PanLevels {
    uint8_t al, ar, bl, br, cl, cr;
};

inline constexpr int kStereoPresets = 7;
// Preset 0 every voice on both sides, 1 A left / B centre / C right, 2 A left / B right /
// C centre, 3 A centre / B left / C right, 4 A right / B left / C centre, 5 A centre / B right /
// C left, 6 A right / B centre / C left.
PanLevels PresetPanLevels(int preset);

// Builds the tables into the bank's spare set and publishes it: entry = round(round(round(pan /
// 255 * level) / 65535 * scale) * (2^(volume / 255) - 1)), where scale = 8355585 div the louder
// side's pan sum, each round to nearest with ties to even, exactly, in integers. `muted`: bit v
// silences voice v (its tables are all 0).
void BuildLevelTables(VolumeTableBank& bank, const PanLevels& pans, uint8_t volume, uint8_t muted = 0);

}  // namespace plinkbox
