// Stereo placement and master volume: turns the chip's level curve, the six pan levels and the
// volume into the six lookup tables the renderers add up.
#include "engine/stereo_volume.h"

#include <cmath>

#include "engine/timing.h"

namespace plinkbox {

namespace {

constexpr PanLevels kPresets[kStereoPresets] = {
    {255, 255, 255, 255, 255, 255},  // 0: every voice on both sides
    {255, 13, 170, 170, 13, 255},    // 1: A left, B centre, C right
    {255, 13, 13, 255, 170, 170},    // 2: A left, B right, C centre
    {170, 170, 255, 13, 13, 255},    // 3: A centre, B left, C right
    {13, 255, 255, 13, 170, 170},    // 4: A right, B left, C centre
    {170, 170, 13, 255, 255, 13},    // 5: A centre, B right, C left
    {13, 255, 170, 170, 255, 13},    // 6: A right, B centre, C left
};

}  // namespace

PanLevels PresetPanLevels(int preset) { return kPresets[preset]; }

void BuildLevelTables(VolumeTableBank& bank, const PanLevels& pans, uint8_t volume,
                      uint8_t volumeMax, uint8_t muted) {
    const int sumLeft = pans.al + pans.bl + pans.cl;
    const int sumRight = pans.ar + pans.br + pans.cr;
    int divisor = sumLeft > sumRight ? sumLeft : sumRight;
    if (divisor == 0) divisor = 1;
    // 8355585 = 32767 * 255: the louder side reaches at most 32767 with all voices at level 31.
    const long double scale = 8355585 / divisor;
    // 2^(Volume / VolumeMax) - 1: 0 at volume 0, 1 at 255.
    const long double factor = std::exp(std::log(2.0L) * volume / volumeMax) - 1;
    const uint8_t levels[6] = {pans.ar, pans.al, pans.br, pans.bl, pans.cr, pans.cl};  // table order

    VolumeTableSet& set = bank.Spare();
    for (int table = 0; table < 6; ++table) {
        const bool silent = (muted >> (table / 2)) & 1;
        for (int i = 0; i < 32; ++i) {
            // Two separate roundings: the voice's share of the chip level, then the table entry;
            // the volume factor applies to the already rounded entry.
            const long double share = RoundHalfEven(levels[table] / 255.0L * LevelTable[i]);
            const long double entry = RoundHalfEven(share / 65535 * scale);
            set.entry[table][i] = silent ? 0 : static_cast<int32_t>(RoundHalfEven(entry * factor));
        }
    }
    bank.Publish(set);
}

}  // namespace plinkbox
