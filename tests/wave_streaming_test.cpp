// Streaming the two blocks through a device: Play, the device callback's refills, the end of a
// song without loop, Stop, and every device failure with its message and the state it leaves.
// The test device plays blocks instantly or one per Release, on a thread of its own, and records
// what it plays; the song is a ramp (support/ramp_song.h), so recorded PCM is checked by position.
#include "engine/wave_streaming.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "engine/ym_engine.h"
#include "tests/support/ramp_song.h"
#include "tests/support/test_wave_out.h"

using namespace plinkbox;
using namespace plinkbox::testing;
using Op = TestWaveOut::Op;

namespace {

constexpr uint32_t kBlockValues = 32640;  // 65280-byte blocks of 16-bit values
constexpr uint32_t kBlockBytes = 65280;

std::vector<int16_t> Ramp(uint32_t from, uint32_t count) {
    std::vector<int16_t> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(RampValue(from + i));
    return values;
}

std::vector<int16_t> Concat(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class StreamingTest : public ::testing::Test {
  protected:
    void Start(TestWaveOut::Pace pace) {
        device_ = std::make_unique<TestWaveOut>(pace);
        engine_ = std::make_unique<CYmEngine>();
        engine_->SetWaveDevice(*device_);
        engine_->DurationMs = 20;  // TotalBytes = 0.02 s * 44100 Hz * 4 bytes = 3528
    }
    void SetUp() override { Start(TestWaveOut::Pace::kManual); }
    void TearDown() override {
        // A failed check may leave the engine playing, a device failure may leave the device
        // open with blocks queued: end both before the engine its callback would reach goes.
        try {
            if (engine_) engine_->Stop();
        } catch (const Error&) {
        }
        device_->Abandon();
        engine_.reset();
        device_.reset();
    }

    // Lets `blocks` more blocks play and waits until their callbacks have returned.
    void PlayBlocks(uint32_t blocks) {
        const uint64_t target = device_->HandBacks() + blocks;
        device_->Release(blocks);
        ASSERT_TRUE(device_->WaitForHandBacks(target));
    }

    std::string FailurePlaying() {
        try {
            engine_->Play();
        } catch (const Error& e) {
            return e.what();
        }
        return "(nothing raised)";
    }
    std::string FailureStopping() {
        try {
            engine_->Stop();
        } catch (const Error& e) {
            return e.what();
        }
        return "(nothing raised)";
    }

    uintptr_t Retired1() { return RetiredFlag(engine_->Header1).load(); }
    uintptr_t Retired2() { return RetiredFlag(engine_->Header2).load(); }

    std::unique_ptr<TestWaveOut> device_;
    std::unique_ptr<CYmEngine> engine_;
};

TEST_F(StreamingTest, PlayWithoutASongDoesNothing) {
    engine_->Play();
    EXPECT_FALSE(engine_->Playing.load());
    EXPECT_EQ(device_->Calls(Op::kOpen), 0u);
}

TEST_F(StreamingTest, PlayOpensTheDeviceWithThe16BytePcmFormatOfTheSampleRate) {
    struct Case {
        uint8_t rateCode;
        uint32_t rate;
    };
    for (const Case c : {Case{0, 11025}, Case{1, 22050}, Case{2, 44100}}) {
        engine_->SetSampleRate(c.rateCode);
        InstallRamp(*engine_, 10, false);
        engine_->Play();
        const PcmWaveFormat f = device_->LastFormat();
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nChannels, 2);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.nBlockAlign, 4);
        EXPECT_EQ(f.nAvgBytesPerSec, c.rate * 4);
        EXPECT_EQ(f.wBitsPerSample, 16);
        engine_->Stop();
    }
}

TEST_F(StreamingTest, PlayFillsAndQueuesBothBlocksThenRefillsOnTheDeviceThread) {
    InstallRamp(*engine_, 1000000, true);
    engine_->Play();
    EXPECT_TRUE(engine_->Playing.load());
    EXPECT_EQ(device_->Calls(Op::kPrepareHeader), 2u);
    EXPECT_EQ(device_->Calls(Op::kWrite), 2u);
    EXPECT_EQ(engine_->Header1.dwBufferLength, kBlockBytes);
    EXPECT_EQ(engine_->Header2.dwBufferLength, kBlockBytes);
    EXPECT_EQ(engine_->BytesPlayed.load(), 0u);

    PlayBlocks(3);
    // Each refill counts the block that has just been played.
    EXPECT_EQ(engine_->BytesPlayed.load(), 3 * kBlockBytes);
    EXPECT_EQ(device_->Calls(Op::kWrite), 5u);
    EXPECT_EQ(device_->Recorded(), Ramp(0, 3 * kBlockValues));
    ASSERT_EQ(g_fillLog.fills, 5);
    EXPECT_EQ(g_fillLog.threads[0], std::this_thread::get_id());
    EXPECT_EQ(g_fillLog.threads[1], std::this_thread::get_id());
    for (int fill = 2; fill < 5; ++fill)
        EXPECT_NE(g_fillLog.threads[fill], std::this_thread::get_id());
}

TEST_F(StreamingTest, PlayWhilePlayingDoesNothing) {
    InstallRamp(*engine_, 1000000, true);
    engine_->Play();
    const uint32_t position = engine_->sequencer.CurrentFrame;
    engine_->Play();
    EXPECT_EQ(device_->Calls(Op::kOpen), 1u);
    EXPECT_EQ(device_->Calls(Op::kWrite), 2u);
    EXPECT_EQ(engine_->sequencer.CurrentFrame, position);
}

TEST_F(StreamingTest, StopWhenNotPlayingDoesNothingAndStopTwiceIsHarmless) {
    engine_->Stop();
    EXPECT_EQ(device_->Calls(Op::kReset), 0u);
    InstallRamp(*engine_, 1000000, true);
    engine_->Play();
    engine_->Stop();
    engine_->Stop();
    EXPECT_EQ(device_->Calls(Op::kReset), 1u);
    EXPECT_EQ(device_->Calls(Op::kClose), 1u);
    EXPECT_EQ(device_->OpenStreamCount(), 0u);
}

TEST_F(StreamingTest, StopDuringLoopingPlaybackRetiresBothBlocksClosesAndPlayStartsOver) {
    InstallRamp(*engine_, 50000, true);  // loops inside the second block
    engine_->Play();
    PlayBlocks(3);
    engine_->Stop();
    EXPECT_FALSE(engine_->Playing.load());
    EXPECT_EQ(Retired1(), 1u);
    EXPECT_EQ(Retired2(), 1u);
    EXPECT_EQ(device_->Calls(Op::kUnprepareHeader), 2u);
    EXPECT_EQ(device_->Calls(Op::kClose), 1u);
    EXPECT_EQ(device_->OpenStreamCount(), 0u);
    // Three blocks of the looping ramp: 0..49999, then again from 0.
    std::vector<int16_t> expected = Concat(Ramp(0, 50000), Ramp(0, 3 * kBlockValues - 50000));
    EXPECT_EQ(device_->Recorded(), expected);

    engine_->Play();  // from the first value again
    PlayBlocks(1);
    EXPECT_EQ(device_->Recorded(), Concat(expected, Ramp(0, kBlockValues)));
    engine_->Stop();
}

TEST_F(StreamingTest, StopWhileTheDeviceStreamsFreelyAlwaysReturnsClosed) {
    Start(TestWaveOut::Pace::kInstant);
    constexpr uint32_t kLength = 100000;
    for (int round = 0; round < 20; ++round) {
        InstallRamp(*engine_, kLength, true);
        engine_->Play();
        device_->WaitForHandBacks(device_->HandBacks() + static_cast<uint64_t>(round % 4));
        engine_->Stop();
        ASSERT_FALSE(engine_->Playing.load());
        ASSERT_EQ(device_->OpenStreamCount(), 0u);
        ASSERT_EQ(Retired1(), 1u);
        ASSERT_EQ(Retired2(), 1u);
    }
    // What was played is whole blocks, each one either the start of a play (the ramp from 0)
    // or the looping ramp going on from where the block before it ended.
    const std::vector<int16_t> recorded = device_->Recorded();
    ASSERT_EQ(recorded.size() % kBlockValues, 0u);
    uint32_t next = 0;
    for (size_t block = 0; block < recorded.size() / kBlockValues; ++block) {
        const int16_t* values = recorded.data() + block * kBlockValues;
        if (values[0] == RampValue(0) && next != 0) next = 0;
        for (uint32_t j = 0; j < kBlockValues; ++j) {
            ASSERT_EQ(values[j], RampValue((next + j) % kLength))
                << "block " << block << " value " << j << " next " << next;
        }
        next = (next + kBlockValues) % kLength;
    }
}

TEST_F(StreamingTest, AFirstFillWithNoSamplesOpensAndClosesTheDeviceQuietly) {
    InstallRamp(*engine_, 0, false);
    engine_->Play();
    EXPECT_FALSE(engine_->Playing.load());
    EXPECT_EQ(device_->Calls(Op::kOpen), 1u);
    EXPECT_EQ(device_->Calls(Op::kClose), 1u);
    EXPECT_EQ(device_->Calls(Op::kPrepareHeader), 0u);
    EXPECT_EQ(device_->Calls(Op::kWrite), 0u);
    EXPECT_EQ(device_->OpenStreamCount(), 0u);
}

// A song without loop: the blocks handed back before the end and what each one adds to
// BytesPlayed; once both blocks are done the callback sets BytesPlayed to TotalBytes and closes
// the device itself.
struct EndCase {
    const char* name;
    uint32_t values;                   // song length in 16-bit values
    uint32_t writes;                   // blocks queued in all
    std::vector<uint32_t> bytesAfter;  // BytesPlayed after each block comes back but the last
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class SongEndTest : public StreamingTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SongEndTest, EndsOnItsOwnWithBytesPlayedAtTotalBytesAndTheDeviceClosed) {
    const EndCase& c = GetParam();
    InstallRamp(*engine_, c.values, false);
    engine_->Play();
    for (uint32_t expected : c.bytesAfter) {
        PlayBlocks(1);
        EXPECT_EQ(engine_->BytesPlayed.load(), expected);
        EXPECT_TRUE(engine_->Playing.load());
        EXPECT_EQ(device_->OpenStreamCount(), 1u);
    }
    PlayBlocks(1);
    EXPECT_FALSE(engine_->Playing.load());
    EXPECT_EQ(engine_->BytesPlayed.load(), engine_->TotalBytes);
    EXPECT_EQ(engine_->TotalBytes, 3528u);
    EXPECT_EQ(device_->OpenStreamCount(), 0u);
    EXPECT_EQ(device_->Calls(Op::kClose), 1u);
    EXPECT_EQ(device_->Calls(Op::kWrite), c.writes);
    EXPECT_EQ(Retired1(), 1u);
    EXPECT_EQ(Retired2(), 1u);
    EXPECT_EQ(device_->Recorded(), Ramp(0, c.values));
    engine_->Stop();  // already stopped: nothing more happens
    EXPECT_EQ(device_->Calls(Op::kReset), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Streaming, SongEndTest,
    ::testing::Values(
        // Only the first block is queued; the second counts as done from the start.
        EndCase{"InsideTheFirstBlock", 1000, 1, {}},
        // The first block back finds the second still queued: retired, 65280 added.
        EndCase{"InsideTheSecondBlock", kBlockValues + 100, 2, {kBlockBytes}},
        // A refill (block 1 again) holds the end; block 2 back is retired with 65280 added.
        EndCase{"InsideARefill", 2 * kBlockValues + 100, 3, {kBlockBytes, 2 * kBlockBytes}},
        // The refill after the last full block finds nothing: block 1 is not queued again.
        EndCase{"AtABlockBoundary", 2 * kBlockValues, 2, {kBlockBytes}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Each device failure: the exact message, and whether playback and the device survive it.
struct FailureCase {
    const char* context;
    std::vector<std::pair<Op, uint32_t>> failing;  // operation, call number counted from Play
    bool inStop;                                   // the failure is met by Stop rather than Play
    bool emptyFirstFill;
    bool playingAfter;
    size_t openAfter;  // open streams afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.context;
}

class FailureTest : public StreamingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, RaisesTheContextAndTheDeviceTextAndLeavesItsState) {
    const FailureCase& c = GetParam();
    InstallRamp(*engine_, c.emptyFirstFill ? 0 : 1000000, true);
    MmResult code = 41;
    for (const auto& [op, call] : c.failing) device_->FailCall(op, call, code++);
    // The message names the last failure: the first one, unless a clean-up step failed too.
    const std::string expected =
        std::string("[") + c.context + "]\r\ntest device error " + std::to_string(code - 1);
    if (c.inStop) {
        engine_->Play();
        EXPECT_EQ(FailureStopping(), expected);
    } else {
        EXPECT_EQ(FailurePlaying(), expected);
    }
    EXPECT_EQ(engine_->Playing.load(), c.playingAfter);
    EXPECT_EQ(device_->OpenStreamCount(), c.openAfter);
    if (c.playingAfter) {
        // The first block keeps playing and is refilled; Stop does not wait for the second.
        PlayBlocks(2);
        EXPECT_EQ(device_->Recorded(),
                  Concat(Ramp(0, kBlockValues), Ramp(2 * kBlockValues, kBlockValues)));
        engine_->Stop();
        EXPECT_EQ(device_->OpenStreamCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streaming, FailureTest,
    ::testing::Values(
        FailureCase{"WaveOutOpen", {{Op::kOpen, 0}}, false, false, false, 0},
        FailureCase{"WaveOutClose(Init)", {{Op::kClose, 0}}, false, true, false, 1},
        FailureCase{"WaveOutPrepareHeaderN1", {{Op::kPrepareHeader, 0}}, false, false, false, 0},
        FailureCase{"WaveOutClose(Init1)",
                    {{Op::kPrepareHeader, 0}, {Op::kClose, 0}},
                    false,
                    false,
                    false,
                    1},
        FailureCase{"WaveOutWriteN1", {{Op::kWrite, 0}}, false, false, false, 0},
        FailureCase{"WaveOutUnprepareHeader1(Init)",
                    {{Op::kWrite, 0}, {Op::kUnprepareHeader, 0}},
                    false,
                    false,
                    false,
                    1},
        FailureCase{
            "WaveOutClose(Init2)", {{Op::kWrite, 0}, {Op::kClose, 0}}, false, false, false, 1},
        FailureCase{"WaveOutPrepareHeaderN2", {{Op::kPrepareHeader, 1}}, false, false, true, 1},
        FailureCase{"WaveOutWriteN2", {{Op::kWrite, 1}}, false, false, true, 1},
        FailureCase{"WaveOutReset", {{Op::kReset, 0}}, true, false, false, 1},
        FailureCase{
            "WaveOutUnprepareHeader1(Stop)", {{Op::kUnprepareHeader, 0}}, true, false, false, 1},
        FailureCase{
            "WaveOutUnprepareHeader2(Stop)", {{Op::kUnprepareHeader, 1}}, true, false, false, 1},
        FailureCase{"WaveOutClose(Stop)", {{Op::kClose, 0}}, true, false, false, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        std::string name;
        for (const char* p = info.param.context; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

TEST_F(StreamingTest, ARefillTheDeviceRefusesIsRetiredSilentlyAndStopDoesNotWaitForIt) {
    InstallRamp(*engine_, 1000000, true);
    device_->FailCall(Op::kWrite, 2, 77);  // the first refill
    engine_->Play();
    PlayBlocks(1);
    EXPECT_EQ(Retired1(), 1u);
    EXPECT_EQ(Retired2(), 0u);
    EXPECT_TRUE(engine_->Playing.load());
    PlayBlocks(1);  // block 2 comes back, is refilled and queued again
    EXPECT_EQ(device_->Calls(Op::kWrite), 4u);
    engine_->Stop();
    EXPECT_EQ(device_->OpenStreamCount(), 0u);
}

TEST_F(StreamingTest, DestructionStopsPlayback) {
    InstallRamp(*engine_, 1000000, true);
    engine_->Play();
    PlayBlocks(1);
    engine_.reset();
    EXPECT_EQ(device_->Calls(Op::kClose), 1u);
    EXPECT_EQ(device_->OpenStreamCount(), 0u);
}

TEST_F(StreamingTest, TheCallbackRefillsTheEngineThatOpenedTheDeviceNotTheNewestOne) {
    InstallRamp(*engine_, 1000000, true);
    engine_->Play();
    CYmEngine newer;
    PlayBlocks(1);
    EXPECT_EQ(engine_->BytesPlayed.load(), kBlockBytes);
    EXPECT_EQ(newer.BytesPlayed.load(), 0u);
    EXPECT_EQ(device_->Recorded(), Ramp(0, kBlockValues));
    engine_->Stop();
}

TEST_F(StreamingTest, StopRacingTheEndOfTheSongReturnsWithTheDeviceClosed) {
    Start(TestWaveOut::Pace::kInstant);
    for (int round = 0; round < 50; ++round) {
        // Ends inside the second block: the callback stops on its own within two hand-backs.
        InstallRamp(*engine_, kBlockValues + 10 * static_cast<uint32_t>(round), false);
        engine_->Play();
        if (round % 2) device_->WaitForHandBacks(device_->HandBacks() + 1);
        engine_->Stop();
        ASSERT_FALSE(engine_->Playing.load());
        ASSERT_EQ(device_->OpenStreamCount(), 0u);
    }
}

TEST(RaiseWaveError, MessageIsTheContextInBracketsALineBreakAndTheDeviceText) {
    try {
        RaiseWaveError("The device is busy.", "WaveOutReset");
        FAIL() << "nothing raised";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "[WaveOutReset]\r\nThe device is busy.");
    }
}

}  // namespace
