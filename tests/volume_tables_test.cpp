// The six level tables: placement presets, master volume, the two roundings and publication.
#include <gtest/gtest.h>

#include <cmath>

#include "chip/volume_tables.h"
#include "engine/ym_engine.h"

using namespace plinkbox;

namespace {

const int32_t* Table(const CYmEngine& e, VolumeTableIndex index) { return e.Tables.Published().entry[index]; }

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
    EXPECT_EQ(Table(e, kALeft)[31] + Table(e, kBLeft)[31] + Table(e, kCLeft)[31], 32766);
}

TEST(VolumeTables, PresetZeroPutsEveryVoiceOnBothSides) {
    CYmEngine e;
    e.SetStereoMode(0);
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(AtLevels(e, static_cast<VolumeTableIndex>(t)),
                  (std::vector<int32_t>{32, 644, 807, 10922}));
    }
}

TEST(VolumeTables, HalfVolumeScalesTheRoundedEntries) {
    CYmEngine e;
    e.SetVolume(128);  // factor 2^(128/255) - 1 = 0.41614
    EXPECT_EQ(Table(e, kALeft)[31], 7938);
    EXPECT_EQ(Table(e, kARight)[31], 405);
    EXPECT_EQ(Table(e, kBLeft)[31], 5292);
}

TEST(VolumeTables, VolumeZeroIsSilentWhateverThePlacement) {
    CYmEngine e;
    e.SetVolume(0);
    for (uint8_t preset = 0; preset < 8; ++preset) {
        e.SetStereoMode(preset);
        for (int t = 0; t < 6; ++t)
            for (int i = 0; i < 32; ++i) ASSERT_EQ(Table(e, static_cast<VolumeTableIndex>(t))[i], 0);
    }
}

TEST(VolumeTables, MirrorPresetsSwapSides) {
    CYmEngine e;
    auto snapshot = [&](uint8_t preset) {
        e.SetStereoMode(preset);
        return e.Tables.Published();
    };
    for (auto [a, b] : {std::pair{1, 6}, std::pair{2, 4}, std::pair{3, 5}}) {
        const VolumeTableSet x = snapshot(static_cast<uint8_t>(a));
        const VolumeTableSet y = snapshot(static_cast<uint8_t>(b));
        for (int voice = 0; voice < 3; ++voice) {
            for (int i = 0; i < 32; ++i) {
                ASSERT_EQ(x.entry[2 * voice][i], y.entry[2 * voice + 1][i]) << a << "/" << b;
                ASSERT_EQ(x.entry[2 * voice + 1][i], y.entry[2 * voice][i]) << a << "/" << b;
            }
        }
    }
}

TEST(VolumeTables, SidesNeverSumAbove32767AndLowLevelsAreSilent) {
    CYmEngine e;
    for (uint8_t preset = 0; preset < 7; ++preset) {
        e.SetStereoMode(preset);
        for (int volume = 0; volume < 256; volume += 5) {
            e.SetVolume(static_cast<uint8_t>(volume));
            const VolumeTableSet& t = e.Tables.Published();
            for (int side = 0; side < 2; ++side) {
                const int sum = t.entry[side][31] + t.entry[2 + side][31] + t.entry[4 + side][31];
                ASSERT_LE(sum, 32767) << int(preset) << " " << volume;
            }
            for (int table = 0; table < 6; ++table) {
                ASSERT_EQ(t.entry[table][0], 0);
                ASSERT_EQ(t.entry[table][1], 0);
            }
        }
    }
}

TEST(VolumeTables, AllPansZeroGivesSilenceWithoutDividingByZero) {
    CYmEngine e;
    e.PanAL = e.PanAR = e.PanBL = e.PanBR = e.PanCL = e.PanCR = 0;
    e.BuildVolumeTables();
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 32; ++i) ASSERT_EQ(Table(e, static_cast<VolumeTableIndex>(t))[i], 0);
}

TEST(VolumeTables, PresetSelectionUsesTheLowSevenBits) {
    CYmEngine e;
    e.SetStereoMode(130);  // acts as 2
    EXPECT_EQ(e.StereoMode, 130);
    EXPECT_EQ(e.PanBL, 13);
    EXPECT_EQ(e.PanBR, 255);
    e.SetStereoMode(7);    // keeps the placement, rebuilds
    EXPECT_EQ(e.PanBR, 255);
    e.SetStereoMode(255);  // low bits 127: keeps as well
    EXPECT_EQ(e.PanBR, 255);
    e.PanAL = 0;
    e.SetStereoMode(7);
    EXPECT_EQ(Table(e, kALeft)[31], 0);  // rebuilt from the current levels
}

TEST(VolumeTables, FullVolumeLeavesTheUnscaledEntries) {
    CYmEngine e;
    e.SetStereoMode(0);
    // a = round(255 / 255 * L) = L; entry = round(L / 65535 * 10922).
    for (int i = 0; i < 32; ++i) {
        const double expected = LevelTable[i] / 65535.0 * 10922;
        EXPECT_NEAR(Table(e, kBLeft)[i], expected, 0.5 + 1e-9) << i;
    }
}

TEST(VolumeTables, ARendererKeepsTheSetItTookWhileNewOnesArePublished) {
    CYmEngine e;
    const VolumeTablesInUse held(e.Tables);
    const int32_t before = (*held).entry[kALeft][31];
    for (int volume = 0; volume < 10; ++volume) {
        e.SetVolume(static_cast<uint8_t>(volume * 20));
        ASSERT_NE(&e.Tables.Published(), &*held);
        ASSERT_EQ((*held).entry[kALeft][31], before);
    }
    EXPECT_EQ(Table(e, kALeft)[31], RoundHalfEven(19076 * (std::exp2(180.0L / 255) - 1)));
}

}  // namespace
