// Whole-song renders pinned by hash: the demo song and composed songs of every version, at every
// rate code, in both rendering modes, played once and looped.
//
// How the hashes were justified: they were taken from the engine as it stood before the player
// was split into loader, sequencer, chip and engine objects, at a point where every renderer
// matched the step-by-step transcriptions in render_test.cpp and the timing matched the figures
// in engine_timing_test.cpp. They pin that behaviour: any restructuring or optimisation must
// leave every byte of every render unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/render_lock.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

// FNV-1a over the little-endian bytes of the values.
uint64_t Fnv1a(const std::vector<int16_t>& pcm) {
    uint64_t h = 1469598103934665603ull;
    for (int16_t v : pcm) {
        const uint16_t u = static_cast<uint16_t>(v);
        for (uint8_t byte : {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)}) {
            h ^= byte;
            h *= 1099511628211ull;
        }
    }
    return h;
}

struct Locked {
    const char* song;
    uint8_t rateCode;
    bool oversampled;
    bool loop;
    size_t values;
    uint64_t hash;
};

// clang-format off
constexpr Locked kLocked[] = {
#include "tests/support/render_lock_table.inc"
};
// clang-format on

void PrintTo(const Locked& l, std::ostream* os) {
    *os << l.song << " rate code " << int(l.rateCode) << (l.oversampled ? " oversampled" : " direct")
        << (l.loop ? " looped" : " once");
}

class RenderLock : public ::testing::TestWithParam<Locked> {};

TEST_P(RenderLock, RenderIsUnchanged) {
    const Locked& l = GetParam();
    const std::vector<uint8_t> archive = LockSongArchive(l.song);
    ASSERT_FALSE(archive.empty()) << l.song;
    const std::vector<int16_t> pcm = RenderThroughEngine(archive, l.rateCode, l.oversampled, l.loop);
    EXPECT_EQ(pcm.size(), l.values);
    EXPECT_EQ(Fnv1a(pcm), l.hash);
}

// The player API's engine renders the same at the same settings.
TEST_P(RenderLock, SongPlayerRendersTheSame) {
    const Locked& l = GetParam();
    const YmSong song = SongOfArchive(LockSongArchive(l.song));
    ASSERT_GT(song.frameCount, 0u) << l.song;
    const std::vector<int16_t> pcm = RenderThroughPlayer(song, l.rateCode, l.oversampled, l.loop);
    EXPECT_EQ(pcm.size(), l.values);
    EXPECT_EQ(Fnv1a(pcm), l.hash);
}

std::string Name(const ::testing::TestParamInfo<Locked>& info) {
    const Locked& l = info.param;
    std::string name = std::string(l.song) + "_rate" + std::to_string(l.rateCode) +
                       (l.oversampled ? "_oversampled" : "_direct") + (l.loop ? "_looped" : "_once");
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Songs, RenderLock, ::testing::ValuesIn(kLocked), Name);

}  // namespace
