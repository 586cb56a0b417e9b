// Players on threads of their own: what the host's thread and others' threads share (nothing).
// Labelled "threads": make test also runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/song_player.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "tests/support/render_lock.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

YmSong Composed(YmVersion version, uint32_t frames, uint32_t seed) {
    YmSong song;
    LoadStatus status;
    EXPECT_TRUE(ParseYmSong(BuildYmFile(ComposedSong(version, frames, seed)), "test.ym", song, status));
    return song;
}

struct Settings {
    uint32_t rate;
    bool oversampled;
    bool loop;
    int stereo;
    int volume;
    int mute;
};

void Apply(SongPlayer& p, const Settings& s) {
    ASSERT_TRUE(p.SetSampleRate(s.rate));
    p.SetOversampled(s.oversampled);
    p.SetLoop(s.loop);
    ASSERT_TRUE(p.SetStereo(s.stereo));
    ASSERT_TRUE(p.SetVolume(s.volume));
    ASSERT_TRUE(p.SetMute(s.mute));
}

std::vector<int16_t> Drain(SongPlayer& p, size_t most, size_t block) {
    std::vector<int16_t> pcm, buffer(2 * block);
    while (pcm.size() / 2 < most) {
        const size_t pairs = p.Render(buffer.data(), std::min(block, most - pcm.size() / 2));
        if (pairs == 0) break;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + 2 * pairs);
    }
    return pcm;
}

std::vector<int16_t> Solo(const YmSong& song, const Settings& s, size_t most) {
    SongPlayer p;
    Apply(p, s);
    p.Load(song);
    return Drain(p, most, 4096);
}

TEST(SongPlayers, FourOnFourThreadsEachRenderWhatTheyRenderAlone) {
    const YmSong songs[4] = {Composed(YmVersion::Ym6, 300, 1), Composed(YmVersion::Ym5, 300, 2),
                             Composed(YmVersion::Ym3, 300, 3), SongOfArchive(LockSongArchive("demo"))};
    const Settings settings[4] = {{44100, true, false, 1, 255, 0},
                                  {48000, false, true, 3, 200, 2},
                                  {22050, true, true, 0, 128, 0},
                                  {96000, false, false, 6, 255, 5}};
    constexpr size_t kMost = 300000;  // pairs: longer than some songs, looping for others
    std::vector<int16_t> alone[4], together[4];
    for (int i = 0; i < 4; ++i) alone[i] = Solo(songs[i], settings[i], kMost);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            SongPlayer p;
            Apply(p, settings[i]);
            p.Load(songs[i]);
            // Settings changed back and forth while the others play, ending where they began.
            ASSERT_TRUE(p.SetVolume(17));
            ASSERT_TRUE(p.SetVolume(settings[i].volume));
            p.SeekMs(500);  // and a seek there and back
            p.Seek(0);
            together[i] = Drain(p, kMost, 1000 + 357 * i);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(alone[i].empty()) << i;
        EXPECT_TRUE(together[i] == alone[i]) << "player " << i;
    }
}

}  // namespace
