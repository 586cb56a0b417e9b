// Stereo placement, separation and master volume: the six pan levels of a preset, the level
// tables a player's renderers add up, built from the chip's level curve, the pan levels, the
// master volume and the voices muted, and the separation that narrows the rendered pairs.
#pragma once

#include <cstddef>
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
void BuildLevelTables(VolumeTableBank& bank, const PanLevels& pans, uint8_t volume,
                      uint8_t muted = 0);

// Stereo separation in percent: 100 leaves the preset's two sides as they are, 0 puts the same
// mix on both, and between, each side takes its own signal and the other side's in proportion:
// own' = (own * (100 + s) + other * (100 - s)) / 200, rounded to nearest with ties to even, in
// integers (the same samples on every platform). At 0 both sides are the mean of the two,
// (L + R) / 2 rounded so: the mono mix. The result lies between the two inputs, so it never
// clips.
inline constexpr int kFullSeparation = 100;
int16_t SeparatedSample(int own, int other, int percent);
// Applies `percent` (0..99; 100 needs no pass) to `pairs` L,R pairs in place.
void SeparateStereo(int16_t* pcm, size_t pairs, int percent);

}  // namespace plinkbox
