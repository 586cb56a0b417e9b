// Driving a Engine in the player tests: settings in one value, a song composed and parsed,
// and whole renders in blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "tests/support/test_songs.h"

namespace plinkbox::testing {

struct PlayerSettings {
    uint32_t rate = 44100;
    bool oversampled = true;
    bool loop = false;
    int stereo = 1;
    int volume = 255;
    int mute = 0;
    int separation = 100;
};

inline void Apply(Engine& p, const PlayerSettings& s) {
    ASSERT_TRUE(p.SetSampleRate(s.rate));
    p.SetOversampled(s.oversampled);
    p.SetLoop(s.loop);
    ASSERT_TRUE(p.SetStereo(s.stereo));
    ASSERT_TRUE(p.SetVolume(s.volume));
    ASSERT_TRUE(p.SetMute(s.mute));
    ASSERT_TRUE(p.SetSeparation(s.separation));
}

inline YmSong ComposedYmSong(YmVersion version, uint32_t frames, uint32_t seed = 3) {
    YmSong song;
    LoadStatus status;
    EXPECT_TRUE(
        ParseYmSong(BuildYmFile(ComposedSong(version, frames, seed)), "test.ym", song, status))
        << status.message;
    return song;
}

// Renders `p` in blocks of `block` pairs until it ends or `most` pairs are out.
inline std::vector<int16_t> Drain(Engine& p, size_t most = SIZE_MAX, size_t block = 4096) {
    std::vector<int16_t> pcm, buffer(2 * block);
    while (pcm.size() / 2 < most) {
        const size_t pairs = p.Render(buffer.data(), std::min(block, most - pcm.size() / 2));
        if (pairs == 0) break;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + 2 * pairs);
    }
    return pcm;
}

// The whole render (or `most` pairs) of `song` by a new player with settings `s`.
inline std::vector<int16_t> Solo(const YmSong& song, const PlayerSettings& s,
                                 size_t most = SIZE_MAX) {
    Engine p;
    Apply(p, s);
    p.Load(song);
    return Drain(p, most);
}

}  // namespace plinkbox::testing
