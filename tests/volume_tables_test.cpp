// The six level tables: built from a placement and a master volume (BuildLevelTables), the two
// roundings and publication; and the exported functions' placement and volume settings on
// CYmEngine (its default placement, the preset numbers with preset 7, the volume).
#include "chip/volume_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "engine/stereo_volume.h"
#include "engine/ym_engine.h"

using namespace plinkbox;

namespace {

// Reads the set the engine's last setting published.
const int32_t* Table(const CYmEngine& e, VolumeTableIndex index) {
    return e.Tables.Published().entry[index];
}

// The tables of `preset` at `volume`, built as every player builds them.
VolumeTableSet Built(int preset, int volume) {
    // The bank is local, so the published set is returned as a copy that outlives it.
    VolumeTableBank bank;
    BuildLevelTables(bank, PresetPanLevels(preset), static_cast<uint8_t>(volume));
    return bank.Published();
}

// Samples levels 2, 15, 16 and 31: the low end, both sides of the middle and the top.
std::vector<int32_t> AtLevels(const CYmEngine& e, VolumeTableIndex index) {
    const int32_t* t = Table(e, index);
    return {t[2], t[15], t[16], t[31]};
}

TEST(VolumeTables, DefaultPlacementAtFullVolume) {
    CYmEngine e;  // preset 1 levels: S = 8355585 div 438 = 19076
    using V = std::vector<int32_t>;
    EXPECT_EQ(AtLevels(e, kALeft), (V{55, 1124, 1410, 19076}));
    EXPECT_EQ(AtLevels(e, kCRight), (V{55, 1124, 1410, 19076}));
    EXPECT_EQ(AtLevels(e, kARight), (V{3, 57, 72, 973}));
    EXPECT_EQ(AtLevels(e, kCLeft), (V{3, 57, 72, 973}));
    EXPECT_EQ(AtLevels(e, kBLeft), (V{37, 750, 940, 12717}));
    EXPECT_EQ(AtLevels(e, kBRight), (V{37, 750, 940, 12717}));
    // 19076 + 12717 + 973 = 32766: the left side's three full-level entries stay within 32767.
    EXPECT_EQ(Table(e, kALeft)[31] + Table(e, kBLeft)[31] + Table(e, kCLeft)[31], 32766);
}

TEST(VolumeTables, PresetZeroPutsEveryVoiceOnBothSides) {
    CYmEngine e;
    // Preset 0 gives all six tables the same entries, so each side splits evenly: 3 × 10922 =
    // 32766.
    e.SetStereoMode(0);
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(AtLevels(e, static_cast<VolumeTableIndex>(t)),
                  (std::vector<int32_t>{32, 644, 807, 10922}));
    }
}

TEST(VolumeTables, HalfVolumeScalesTheRoundedEntries) {
    CYmEngine e;
    e.SetVolume(128);  // factor 2^(128/255) - 1 = 0.41614
    // Each full-volume top entry times the factor, rounded: 19076 × 0.41614 ≈ 7938, 973 gives 405,
    // 12717 gives 5292.
    EXPECT_EQ(Table(e, kALeft)[31], 7938);
    EXPECT_EQ(Table(e, kARight)[31], 405);
    EXPECT_EQ(Table(e, kBLeft)[31], 5292);
}

TEST(VolumeTables, VolumeZeroIsSilentWhateverThePlacement) {
    CYmEngine e;
    e.SetVolume(0);
    // Presets 0 to 7 include 7, which keeps the current placement.
    for (uint8_t preset = 0; preset < 8; ++preset) {
        e.SetStereoMode(preset);
        for (int t = 0; t < 6; ++t)
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(Table(e, static_cast<VolumeTableIndex>(t))[i], 0);
    }
}

TEST(VolumeTables, MirrorPresetsSwapSides) {
    // Each pair is checked both ways: one voice's even and odd tables are its two sides.
    for (auto [a, b] : {std::pair{1, 6}, std::pair{2, 4}, std::pair{3, 5}}) {
        const VolumeTableSet x = Built(a, 255);
        const VolumeTableSet y = Built(b, 255);
        for (int voice = 0; voice < 3; ++voice) {
            for (int i = 0; i < 32; ++i) {
                ASSERT_EQ(x.entry[2 * voice][i], y.entry[2 * voice + 1][i]) << a << "/" << b;
                ASSERT_EQ(x.entry[2 * voice + 1][i], y.entry[2 * voice][i]) << a << "/" << b;
            }
        }
    }
}

TEST(VolumeTables, SidesNeverSumAbove32767AndLowLevelsAreSilent) {
    for (int preset = 0; preset < kStereoPresets; ++preset) {
        // Steps of 5 reach 255 exactly (51 × 5), so full volume is included.
        for (int volume = 0; volume < 256; volume += 5) {
            const VolumeTableSet t = Built(preset, volume);
            for (int side = 0; side < 2; ++side) {
                const int sum = t.entry[side][31] + t.entry[2 + side][31] + t.entry[4 + side][31];
                ASSERT_LE(sum, 32767) << preset << " " << volume;
            }
            for (int table = 0; table < 6; ++table) {
                // Levels 0 and 1 give 0 in every table, at every preset and volume checked.
                ASSERT_EQ(t.entry[table][0], 0);
                ASSERT_EQ(t.entry[table][1], 0);
            }
        }
    }
}

TEST(VolumeTables, AllPansZeroGivesSilenceWithoutDividingByZero) {
    VolumeTableBank bank;
    // The divisor is the larger side sum or 1, so all-zero pans divide by 1 and every share is 0.
    BuildLevelTables(bank, {0, 0, 0, 0, 0, 0}, 255);
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 32; ++i) ASSERT_EQ(bank.Published().entry[t][i], 0);
}

TEST(VolumeTables, PresetSelectionUsesTheLowSevenBits) {
    CYmEngine e;
    // 130 & 127 = 2: preset 2's placement is taken, while StereoMode keeps the raw 130.
    e.SetStereoMode(130);  // acts as 2
    EXPECT_EQ(e.StereoMode, 130);
    EXPECT_EQ(e.PanBL, 13);
    EXPECT_EQ(e.PanBR, 255);
    e.SetStereoMode(7);  // keeps the placement, rebuilds
    EXPECT_EQ(e.PanBR, 255);
    e.SetStereoMode(255);  // low bits 127: keeps as well
    EXPECT_EQ(e.PanBR, 255);
    // A pan changed by hand survives preset 7, which rebuilds the tables from it.
    e.PanAL = 0;
    e.SetStereoMode(7);
    EXPECT_EQ(Table(e, kALeft)[31], 0);  // rebuilt from the current levels
}

TEST(VolumeTables, FullVolumeLeavesTheUnscaledEntries) {
    const VolumeTableSet t = Built(0, 255);
    // a = round(255 / 255 * L) = L; entry = round(L / 65535 * 10922).
    for (int i = 0; i < 32; ++i) {
        const double expected = LevelTable[i] / 65535.0 * 10922;
        // Half a unit allows for the rounding to an integer entry, plus a little for floating
        // error.
        EXPECT_NEAR(t.entry[kBLeft][i], expected, 0.5 + 1e-9) << i;
    }
}

TEST(VolumeTables, ARendererKeepsTheSetItTookWhileNewOnesArePublished) {
    VolumeTableBank bank;
    BuildLevelTables(bank, PresetPanLevels(1), 255);
    // The held set must stay the same object with the same values while ten rebuilds publish
    // others.
    const VolumeTablesInUse held(bank);
    const int32_t before = (*held).entry[kALeft][31];
    for (int volume = 0; volume < 10; ++volume) {
        BuildLevelTables(bank, PresetPanLevels(1), static_cast<uint8_t>(volume * 20));
        ASSERT_NE(&bank.Published(), &*held);
        ASSERT_EQ((*held).entry[kALeft][31], before);
    }
    // The last build used volume 9 × 20 = 180, so the top entry is 19076 scaled by 2^(180/255) −
    // 1.
    EXPECT_EQ(bank.Published().entry[kALeft][31],
              std::nearbyintl(19076 * (std::exp2(180.0L / 255) - 1)));
}

// An entry as the formula reads, in the x87's 64-bit extended precision (long double, rounded as
// written: the definition the integer arithmetic of BuildLevelTables comes from).
int32_t FormulaEntry(int pan, int level, int divisor, int volume) {
    // Integer division happens before the conversion: 8355585 / 438 gives 19076, the truncated
    // scale of preset 1.
    const long double scale = 8355585 / divisor;
    // At volume 255 this is 2 − 1, about 1; at 0 it is exactly 0, which silences every entry.
    const long double factor = std::exp(std::log(2.0L) * volume / 255) - 1;
    // Each step rounds with nearbyintl in the current rounding mode, as the definition rounds
    // after each operation.
    const long double share = std::nearbyintl(pan / 255.0L * LevelTable[level]);
    const long double entry = std::nearbyintl(share / 65535 * scale);
    return static_cast<int32_t>(std::nearbyintl(entry * factor));
}

void ExpectFormulaTables(const PanLevels& pans, int volume) {
    VolumeTableBank bank;
    BuildLevelTables(bank, pans, static_cast<uint8_t>(volume));
    const int left = pans.al + pans.bl + pans.cl, right = pans.ar + pans.br + pans.cr;
    // The louder side's pan sum sets the divisor, at least 1.
    const int divisor = std::max({left, right, 1});
    // Table order: each voice's right level, then its left, for A, B and C.
    const uint8_t levels[6] = {pans.ar, pans.al, pans.br, pans.bl, pans.cr, pans.cl};
    for (int t = 0; t < 6; ++t) {
        for (int i = 0; i < 32; ++i) {
            ASSERT_EQ(bank.Published().entry[t][i], FormulaEntry(levels[t], i, divisor, volume))
                << "table " << t << " level " << i << " volume " << volume << " pans "
                << int(pans.al) << "," << int(pans.ar) << "," << int(pans.bl) << "," << int(pans.br)
                << "," << int(pans.cl) << "," << int(pans.cr);
        }
    }
}

TEST(VolumeTables, IntegersGiveWhatExtendedPrecisionGives) {
    // With another long double the formula's rounding can differ, so the comparison would not test
    // the same definition.
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the x87's here";
    for (int preset = 0; preset < kStereoPresets; ++preset) {
        for (int volume = 0; volume < 256; ++volume)
            ExpectFormulaTables(PresetPanLevels(preset), volume);
    }
    // Any pan levels, small sums among them: entries up to 8355585, the most a table can hold.
    std::mt19937 random(17);
    for (int k = 0; k < 3000; ++k) {
        // Every third set draws pans below 4, so sums are tiny and the scale reaches 8355585 when
        // the divisor is 1.
        const int most = k % 3 == 0 ? 4 : 256;
        auto pan = [&] { return static_cast<uint8_t>(random() % most); };
        ExpectFormulaTables({pan(), pan(), pan(), pan(), pan(), pan()},
                            static_cast<int>(random() % 256));
    }
}

}  // namespace
