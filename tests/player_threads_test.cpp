// Players on threads of their own: what the host's thread and others' threads share (nothing).
// Labelled "threads": make test also runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/engine.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "tests/support/player_drive.h"
#include "tests/support/render_lock.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

using Settings = PlayerSettings;

YmSong Composed(YmVersion version, uint32_t frames, uint32_t seed) {
    return ComposedYmSong(version, frames, seed);
}

TEST(SongPlayers, FourOnFourThreadsEachRenderWhatTheyRenderAlone) {
    const YmSong songs[4] = {Composed(YmVersion::Ym6, 300, 1), Composed(YmVersion::Ym5, 300, 2),
                             Composed(YmVersion::Ym3, 300, 3),
                             SongOfArchive(LockSongArchive("demo"))};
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
            Engine p;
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
