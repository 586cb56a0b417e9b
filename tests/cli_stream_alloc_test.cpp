// What play's streaming thread does between blocks allocates nothing: rendering the planned
// stretch with the DC blocker, the gain and the fade, and the keys' changes (volume, placement,
// muting, seeking, looping for ever and back), under a counting operator new.
#include <gtest/gtest.h>

#include <vector>

#include "cli/playback.h"
#include "loader/ym_writer.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;

TEST(StreamAllocation, RenderingSeekingAndSettingsAllocateNothing) {
    const std::vector<uint8_t> ym =
        BuildYmFile(plinkbox::testing::ComposedSong(YmVersion::Ym6, 500, 3));
    for (bool oversampled : {true, false}) {
        Player player;
        ASSERT_EQ(player.load(ym.data(), ym.size()), Player::kOk);
        cli::PlaybackSettings settings;
        settings.oversampled = oversampled;
        settings.loops = 3;
        settings.fadeMs = 2000;
        player.set_quality(oversampled);
        cli::SongPlan plan;
        std::string error;
        ASSERT_TRUE(cli::PlanSong(player, settings, "song", plan, error)) << error;
        cli::SongStream stream;
        stream.Begin(player, plan, true, -35);
        std::vector<int16_t> block(2 * 1024);
        const size_t before = plinkbox::testing::AllocationCount();
        size_t blocks = 0, pairs = 0;
        while (size_t n = stream.Next(block.data(), 1024)) {
            pairs += n;
            if (++blocks % 20 == 0) player.set_volume(static_cast<int>(255 - blocks % 200));
            if (blocks % 30 == 0) player.set_stereo(static_cast<int>(blocks % 7));
            if (blocks % 40 == 0) player.set_mute(static_cast<int>(blocks % 8));
            if (blocks == 50) stream.SeekTo(stream.Position() + 44100);
            if (blocks == 90) stream.SeekTo(stream.Position() - 88200);
            if (blocks == 100) stream.LoopForever(true);
            if (blocks == 110) stream.LoopForever(false);
        }
        EXPECT_EQ(plinkbox::testing::AllocationCount(), before) << "oversampled " << oversampled;
        EXPECT_EQ(stream.Position(), plan.end);
        EXPECT_GT(pairs, 44100u);
    }
}
