// Whole-song renders pinned by hash (tests/support/render_lock.cpp says where the hashes come
// from): the demo song and composed songs of every version, at every rate code, in both
// rendering modes, played once and looped, through CYmEngine and through the players.
#include "tests/support/render_lock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace plinkbox;
using namespace plinkbox::testing;

namespace plinkbox::testing {

void PrintTo(const LockedRender& l, std::ostream* os) {
    *os << l.song << " rate code " << int(l.rateCode)
        << (l.oversampled ? " oversampled" : " direct") << (l.loop ? " looped" : " once");
}

void PrintTo(const RateLockedRender& l, std::ostream* os) {
    *os << l.song << " " << l.rate << " Hz" << (l.oversampled ? " oversampled" : " direct")
        << (l.loop ? " looped" : " once");
}

}  // namespace plinkbox::testing

namespace {

class RenderLock : public ::testing::TestWithParam<LockedRender> {};

TEST_P(RenderLock, RenderIsUnchanged) {
    const LockedRender& l = GetParam();
    const std::vector<uint8_t> archive = LockSongArchive(l.song);
    ASSERT_FALSE(archive.empty()) << l.song;
    const std::vector<int16_t> pcm =
        RenderThroughEngine(archive, l.rateCode, l.oversampled, l.loop);
    EXPECT_EQ(pcm.size(), l.values);
    EXPECT_EQ(Fnv1a(pcm), l.hash);
}

// The player API's engine renders the same at the same settings.
TEST_P(RenderLock, SongPlayerRendersTheSame) {
    const LockedRender& l = GetParam();
    const YmSong song = SongOfArchive(LockSongArchive(l.song));
    ASSERT_GT(song.frameCount, 0u) << l.song;
    const std::vector<int16_t> pcm = RenderThroughPlayer(song, l.rateCode, l.oversampled, l.loop);
    EXPECT_EQ(pcm.size(), l.values);
    EXPECT_EQ(Fnv1a(pcm), l.hash);
}

// A locked render's test name: song, rate, mode and loop.
std::string LockName(const char* song, const std::string& rate, bool oversampled, bool loop) {
    return Identifier(std::string(song) + "_" + rate + (oversampled ? "_oversampled" : "_direct") +
                      (loop ? "_looped" : "_once"));
}

std::string Name(const ::testing::TestParamInfo<LockedRender>& info) {
    const LockedRender& l = info.param;
    return LockName(l.song, "rate" + std::to_string(l.rateCode), l.oversampled, l.loop);
}

INSTANTIATE_TEST_SUITE_P(Songs, RenderLock, ::testing::ValuesIn(LockedRenders()), Name);

// The player at rates of its own: 48000 Hz (most devices), and both ends of its range.
class RateRenderLock : public ::testing::TestWithParam<RateLockedRender> {};

TEST_P(RateRenderLock, SongPlayerRenderIsUnchanged) {
    const RateLockedRender& l = GetParam();
    const YmSong song = SongOfArchive(LockSongArchive(l.song));
    ASSERT_GT(song.frameCount, 0u) << l.song;
    const std::vector<int16_t> pcm = RenderThroughPlayerAt(song, l.rate, l.oversampled, l.loop);
    EXPECT_EQ(pcm.size(), l.values);
    EXPECT_EQ(Fnv1a(pcm), l.hash);
}

std::string RateName(const ::testing::TestParamInfo<RateLockedRender>& info) {
    const RateLockedRender& l = info.param;
    return LockName(l.song, std::to_string(l.rate) + "Hz", l.oversampled, l.loop);
}

INSTANTIATE_TEST_SUITE_P(Songs, RateRenderLock, ::testing::ValuesIn(RateLockedRenders()), RateName);

}  // namespace
