// Nothing is allocated while streaming: refills on the device's thread, volume and placement
// changes on the host's, counted by a replaced global operator new (counting_new.cpp). The song
// is a real YM6 song with a SID voice, rendered by its fill procedure, in both render modes.
#include <gtest/gtest.h>

#include "engine/ym_engine.h"
#include "tests/support/counting_new.h"
#include "tests/support/raw_song.h"
#include "tests/support/test_wave_out.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

RawSong BusySong() {
    RawSong song;
    song.version = YmVersion::Ym6;
    for (int i = 0; i < 300; ++i) {
        Frame f = QuietFrame();
        f[0] = static_cast<uint8_t>(40 + i);  // tone A sweeps
        f[2] = 0x80;
        f[3] = 0x01;
        f[6] = 7;
        f[7] = 0b110100;  // tones A, B; noise on C
        f[8] = 0x0F;
        f[9] = 0x10;  // B follows the envelope
        f[10] = 0x0C;
        f[11] = 0x30;
        f[13] = i % 50 == 0 ? 0x0E : 0xFF;  // restart a triangle now and then
        f[1] = 0x10;                        // SID voice on A (effect slot 1)
        f[14] = 0x20;
        f[15] = 50;
        song.frames.push_back(f);
    }
    song.loopFrame = 10;
    return song;
}

class StreamingAllocation : public ::testing::TestWithParam<uint8_t> {};

TEST_P(StreamingAllocation, RefillsAndSettingChangesAllocateNothing) {
    TestWaveOut device(TestWaveOut::Pace::kManual);
    device.ReserveRecording(16 * CYmEngine::kBlockValues);
    CYmEngine engine;
    engine.SetWaveDevice(device);
    engine.SetQuality(GetParam());
    const std::vector<uint8_t> song = Install(engine, BusySong());
    engine.SetLoop(1);
    engine.Play();

    const std::size_t before = AllocationCount();
    for (uint32_t block = 1; block <= 12; ++block) {
        device.Release(1);
        ASSERT_TRUE(device.WaitForHandBacks(block));
        engine.SetVolume(static_cast<uint8_t>(255 - 15 * block));
        engine.SetStereoMode(static_cast<uint8_t>(block % 8));
    }
    const std::size_t during = AllocationCount() - before;
    engine.Stop();
    EXPECT_EQ(during, 0u);
    // The refills did run: every released block was played and refilled.
    EXPECT_EQ(device.Recorded().size(), 12u * CYmEngine::kBlockValues);
    EXPECT_EQ(engine.BytesPlayed.load(), 12u * CYmEngine::kBlockBytes);
}

INSTANTIATE_TEST_SUITE_P(BothRenderModes, StreamingAllocation, ::testing::Values(1, 0));

}  // namespace
