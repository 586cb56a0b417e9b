// The fill procedures and the effect timers: frame budgets, cut frames, loops, the end of a song,
// masking and every effect's event sequence.
#include "sequencer/sequencer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "chip/ym_chip.h"
#include "tests/support/raw_song.h"
#include "tests/support/sequencer_harness.h"

using namespace plinkbox;
using plinkbox::testing::Frame;
using plinkbox::testing::Install;
using plinkbox::testing::QuietFrame;
using plinkbox::testing::RawSong;
using plinkbox::testing::SequencerHarness;

namespace {

constexpr uint32_t kBlockValues = SequencerHarness::kBlockValues;

class SequencerTest : public ::testing::Test {
  protected:
    // At 44100 Hz unless a test says otherwise.
    void Load(const RawSong& song, bool oversampled = false, uint32_t rate = 44100) {
        h_.Load(song, oversampled, rate);
    }

    std::vector<int16_t> Fill(uint32_t limit = kBlockValues) { return h_.Fill(limit); }

    // Fills until the song finishes (or `most` values), concatenating what each call wrote.
    std::vector<int16_t> PlayAll(uint32_t limit, size_t most = 10'000'000) {
        std::vector<int16_t> all;
        while (!sequencer.Finished && all.size() < most) {
            const auto block = Fill(limit);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    SequencerHarness h_;
    Sequencer& sequencer = h_.sequencer;
    YmChip& Chip = h_.chip;
};

Frame ToneFrame(uint8_t fineA, uint8_t volA = 15) {
    Frame f = QuietFrame();
    f[0] = fineA;
    f[7] = 0x3E;  // tone A only
    f[8] = volA;
    return f;
}

RawSong Ym3Song(int frames) {
    RawSong song;
    song.version = YmVersion::Ym3;
    for (int i = 0; i < frames; ++i)
        song.frames.push_back(ToneFrame(static_cast<uint8_t>(40 + 3 * i)));
    return song;
}

// Output samples completed after `ticks` ticks at 2 MHz / 44100 Hz: sample n ends at tick
// floor(n * TickStep / 65536).
size_t SamplesWithinTicks(uint64_t ticks) {
    return ((ticks + 1) * 65536 - 1) / 371519;
}

// ---- YM2 / YM3 ------------------------------------------------------------------------------

TEST_F(SequencerTest, Ym3FramesRenderTheirBudgetWhateverTheBlockSize) {
    for (bool oversampled : {false, true}) {
        SCOPED_TRACE(oversampled);
        Load(Ym3Song(10), oversampled);
        const auto whole = PlayAll(kBlockValues);
        Load(Ym3Song(10), oversampled);
        // 49 samples a block: frames are cut, and direct frames (882 = 18 * 49) end exactly on
        // a block boundary after a resume.
        const auto cut = PlayAll(98);
        ASSERT_EQ(cut.size(), whole.size());
        for (size_t i = 0; i < cut.size(); ++i) ASSERT_EQ(cut[i], whole[i]) << i;
        const size_t expected = oversampled ? SamplesWithinTicks(10 * 5000) : 10 * 882;
        EXPECT_EQ(whole.size(), 2 * expected);
    }
}

TEST_F(SequencerTest, Ym3SongWithoutLoopEndsInsideTheBlock) {
    Load(Ym3Song(3));
    const auto first = Fill();
    EXPECT_EQ(first.size(), 2u * 3 * 882);
    EXPECT_EQ(sequencer.Finished, 1);
    EXPECT_TRUE(Fill().empty());
}

TEST_F(SequencerTest, NothingToPlayFinishesAtOnce) {
    Load(Ym3Song(3));
    sequencer.FramesToPlay = 0;
    EXPECT_TRUE(Fill().empty());
    EXPECT_EQ(sequencer.Finished, 1);
}

TEST_F(SequencerTest, ALastFrameCutByTheBlockFinishesOnlyInTheNextCall) {
    Load(Ym3Song(2));
    // Room for the first frame and half of the second.
    const auto first = Fill(2 * (882 + 441));
    EXPECT_EQ(first.size(), 2u * (882 + 441));
    EXPECT_EQ(sequencer.Finished, 0);
    EXPECT_TRUE(Chip.Cut());
    const auto second = Fill(2 * (882 + 441));
    EXPECT_EQ(second.size(), 2u * 441);
    EXPECT_EQ(sequencer.Finished, 1);
}

TEST_F(SequencerTest, Ym3LoopsToTheLoopFrameAndPinsTheFrameCount) {
    RawSong song = Ym3Song(4);
    song.loopFrame = 2;
    Load(song);
    sequencer.Loop = true;
    std::vector<int> decoded;
    for (int call = 0; call < 8; ++call) {
        Fill(2 * 882);  // exactly one frame per call
        decoded.push_back(Chip.Regs().r[0]);
    }
    EXPECT_EQ(decoded, (std::vector<int>{40, 43, 46, 49, 46, 49, 46, 49}));
    EXPECT_EQ(sequencer.FramesPlayed, 4u);
    EXPECT_EQ(sequencer.Finished, 0);
}

TEST_F(SequencerTest, Ym3RegistersReachTheChipMasked) {
    RawSong song;
    song.version = YmVersion::Ym3;
    Frame f;
    f.fill(0xFF);
    f[13] = 0xFE;
    song.frames = {f};
    Load(song);
    Fill();
    const uint8_t expected[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                  0x3F, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0E};
    for (int r = 0; r < 14; ++r) EXPECT_EQ(Chip.Regs().r[r], expected[r]) << "R" << r;
    EXPECT_EQ(Chip.Save().FixedVolume[0], 0);  // 0x1F follows the envelope
}

TEST_F(SequencerTest, EnvelopeByte255KeepsTheEnvelopeRunning) {
    // Saw up with a period of 100 ticks: after n steps the level is (n - 1) mod 32.
    for (uint8_t secondShape : {uint8_t{0xFF}, uint8_t{12}}) {
        RawSong song;
        song.version = YmVersion::Ym3;
        Frame a = QuietFrame();
        a[11] = 100;
        a[13] = 12;
        Frame b = a;
        b[13] = secondShape;
        song.frames = {a, b};
        Load(song, true);
        Fill();
        // Two frames of 5000 ticks: 100 steps without a restart, 50 after one.
        EXPECT_EQ(Chip.Save().EnvLevel, secondShape == 0xFF ? 99 % 32 : 49 % 32);
    }
}

TEST_F(SequencerTest, Ym3At11025HzRendersExactly220SamplesPerFrame) {
    Load(Ym3Song(4), false, 11025);
    EXPECT_EQ(Fill().size(), 2u * 4 * 220);
}

// ---- YM5 / YM6 ------------------------------------------------------------------------------

struct LayoutCase {
    YmVersion version;
    bool interleaved;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << (c.version == YmVersion::Ym5 ? "YM5" : "YM6")
        << (c.interleaved ? " interleaved" : " frame by frame");
}

class Ym56Layouts : public SequencerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Ym56Layouts, LoopWrapsToTheLoopFrame) {
    RawSong song;
    song.version = GetParam().version;
    song.interleaved = GetParam().interleaved;
    for (int i = 0; i < 4; ++i) song.frames.push_back(ToneFrame(static_cast<uint8_t>(40 + 3 * i)));
    song.loopFrame = 2;
    Load(song);
    sequencer.Loop = true;
    std::vector<int> decoded;
    for (int call = 0; call < 8; ++call) {
        Fill(2 * 882);
        decoded.push_back(Chip.Regs().r[0]);
        if (call == 3) {
            const uint32_t step = song.interleaved ? 1 : 16;
            EXPECT_EQ(sequencer.CurrentFrame, step * 2);  // wrapped after the last frame
        }
    }
    EXPECT_EQ(decoded, (std::vector<int>{40, 43, 46, 49, 46, 49, 46, 49}));
}

TEST_P(Ym56Layouts, OutputIsTheSameWhateverTheBlockSize) {
    RawSong song;
    song.version = GetParam().version;
    song.interleaved = GetParam().interleaved;
    song.drums = {{1, 5, 9, 13, 15, 11, 7, 3}};
    for (int i = 0; i < 6; ++i) {
        Frame f = ToneFrame(static_cast<uint8_t>(30 + i));
        f[1] = 0x10;  // effect 1 / SID on voice A
        f[6] = 0x20;  // predivisor 4
        f[14] = 37;
        f[3] = 0x60;       // effect 2 on voice B; in YM6 code 1 (drum), in YM5 the drum slot
        f[8] = 0x40 | 15;  // predivisor index 2 (10)
        f[9] = 0;          // drum 0
        f[15] = 60;
        song.frames.push_back(f);
    }
    Load(song, true);
    const auto whole = PlayAll(kBlockValues);
    Load(song, true);
    const auto cut = PlayAll(46);
    EXPECT_EQ(cut, whole);
    // Half a frame per block in direct mode: finishing a cut slice fills the next block exactly,
    // and the following frame must start the block after, not be lost.
    Load(song, false);
    const auto direct = PlayAll(kBlockValues);
    Load(song, false);
    EXPECT_EQ(PlayAll(882), direct);
    // Five whole frames, and the last one only up to its first effect event.
    EXPECT_GT(whole.size(), 2u * 5 * 880);
    EXPECT_LT(whole.size(), 2u * 5 * 900);
}

TEST_P(Ym56Layouts, FramesAverageTheExactFrameLength) {
    RawSong song;
    song.version = GetParam().version;
    song.interleaved = GetParam().interleaved;
    for (int i = 0; i < 4; ++i) song.frames.push_back(ToneFrame(50));
    Load(song, false, 11025);  // direct: 220.5 samples per frame
    EXPECT_EQ(Fill().size(), 2u * 882);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Ym56Layouts,
    ::testing::Values(LayoutCase{YmVersion::Ym5, true}, LayoutCase{YmVersion::Ym5, false},
                      LayoutCase{YmVersion::Ym6, true}, LayoutCase{YmVersion::Ym6, false}),
    [](const auto& info) {
        return std::string(info.param.version == YmVersion::Ym5 ? "Ym5" : "Ym6") +
               (info.param.interleaved ? "Interleaved" : "FrameByFrame");
    });

TEST_F(SequencerTest, Ym6LastFrameRendersOnlyUpToItsFirstEffectEvent) {
    RawSong song;
    Frame a = ToneFrame(50);
    Frame b = ToneFrame(50);
    b[1] = 0x10;  // SID on voice A
    b[6] = 0x20;  // predivisor 4
    b[14] = 100;  // 4 * 100 / 2500000 s = 40 ticks
    song.frames = {a, b};
    Load(song, true);
    const auto out = Fill();
    EXPECT_EQ(sequencer.Finished, 1);
    EXPECT_EQ(out.size(), 2 * SamplesWithinTicks(5000 + 40));
}

// A frame that can make no progress - its timer's period far below any a song can ask for, as a
// corrupted value would be: each pass fires the event and moves the frame clock by nothing - ends
// after kFramePassBudget passes, and playback goes on with the next frame. (Without the budget
// the fill would never return.)
TEST_F(SequencerTest, AFrameThatCannotAdvanceEndsAfterItsPassBudget) {
    RawSong song;
    Frame f = ToneFrame(50);
    f[1] = 0x10;  // SID on voice A: 40 ticks
    f[6] = 0x20;
    f[14] = 100;
    song.frames = {f, f, f};
    Load(song, true);
    ASSERT_EQ(Fill(2).size(), 2u);  // frame 0 decoded, one sample made
    sequencer.EffectPeriod[0] = 1e-300;
    sequencer.EffectTimer[0] = 0.0;
    const uint64_t before = sequencer.EffectPasses;
    const std::vector<int16_t> rest = PlayAll(kBlockValues);
    const uint64_t passes = sequencer.EffectPasses - before;
    EXPECT_GE(passes, kFramePassBudget - 256);  // the stuck frame had (nearly) all of its budget
    EXPECT_LE(passes, kFramePassBudget + 2 * (5000 / 40 + 2));  // then two frames at 40 ticks
    // Frames 1 and 2 play whole; the last ends at its first event, at its start.
    EXPECT_GE(rest.size(), 2 * SamplesWithinTicks(5000));
    EXPECT_EQ(sequencer.Finished, 1);
}

TEST_F(SequencerTest, TimerPeriodIsPredivisorTimesCountOverTimerClock) {
    RawSong song;
    Frame f = ToneFrame(50);
    f[1] = 0x10;
    f[6] = 0x20;
    f[14] = 100;
    song.frames = {f};
    Load(song, true);
    DecodeFrameYm6(sequencer, Chip);
    EXPECT_DOUBLE_EQ(sequencer.EffectPeriod[0], 40.0);
    Load(song, false);
    DecodeFrameYm6(sequencer, Chip);
    EXPECT_NEAR(sequencer.EffectPeriod[0], 7.056, 1e-12);  // 4 * 100 / 2500000 s at 44100 Hz
}

TEST_F(SequencerTest, ATimerCountOrPredivisorOfZeroLeavesTheSlotOff) {
    for (auto [prediv, count] : {std::pair{0x20, 0}, std::pair{0x00, 100}}) {
        RawSong song;
        Frame f = ToneFrame(50);
        f[1] = 0x10;
        f[6] = static_cast<uint8_t>(prediv);
        f[14] = static_cast<uint8_t>(count);
        song.frames = {f};
        Load(song, true);
        DecodeFrameYm6(sequencer, Chip);
        EXPECT_EQ(sequencer.EffectVoice[0], 0) << prediv << " " << count;
    }
}

// Runs StepEffects pass after pass (as the fill loop does, without rendering) and records the
// volume register of `voice` after each pass.
std::vector<int> VolumeAfterPasses(Sequencer& sequencer, YmChip& chip, int voice, int passes) {
    std::vector<int> seen;
    for (int i = 0; i < passes; ++i) {
        StepEffects(sequencer, chip);
        seen.push_back(chip.Regs().r[7 + voice]);
    }
    return seen;
}

class EffectTest : public SequencerTest {
  protected:
    // One YM6 frame with effect 1 = (voice, code, parameter) at a 40-tick timer.
    void ArmEffect1(uint8_t voice, uint8_t code, uint8_t parameter,
                    std::vector<std::vector<uint8_t>> drums = {}) {
        RawSong song;
        song.drums = std::move(drums);
        Frame f = QuietFrame();
        f[7] = 0;  // tones and noise on everywhere
        f[1] = static_cast<uint8_t>((code << 6) | (voice << 4));
        f[6] = 0x20;
        f[14] = 100;
        f[7 + voice] = parameter;
        song.frames = {f};
        Load(song, true);
        sequencer.FrameClock -=
            sequencer.TicksPerFrameExact;  // as the fill loop does before decoding
        DecodeFrameYm6(sequencer, Chip);
    }
};

TEST_F(EffectTest, SidVoiceAlternatesItsLevelAndZero) {
    ArmEffect1(1, 0, 12);
    EXPECT_EQ(VolumeAfterPasses(sequencer, Chip, 1, 6), (std::vector<int>{12, 0, 12, 0, 12, 0}));
    EXPECT_EQ(sequencer.NextSlice, uint64_t{40} << 32);
    EXPECT_EQ(Chip.Save().FixedVolume[0], 1);
}

TEST_F(EffectTest, DrumOfNBytesWritesNLevelsThenEnds) {
    ArmEffect1(2, 1, 0, {{3, 7, 11}});
    EXPECT_EQ(Chip.Regs().r[7], 0x12);  // tone and noise off on the drum's voice only
    EXPECT_EQ(VolumeAfterPasses(sequencer, Chip, 2, 5), (std::vector<int>{3, 7, 11, 11, 11}));
    EXPECT_EQ(sequencer.EffectVoice[0], 0);
}

TEST_F(EffectTest, DrumNumberBeyondTheDrumListStoresNothingAndEnds) {
    ArmEffect1(2, 1, 4, {{3, 7, 11}});
    Chip.Write(9, 6);
    StepEffects(sequencer, Chip);
    EXPECT_EQ(Chip.Regs().r[9], 6);
    EXPECT_EQ(sequencer.EffectVoice[0], 0);
}

TEST_F(EffectTest, SinusSidStepsThroughItsRow) {
    ArmEffect1(3, 2, 15);
    const auto seen = VolumeAfterPasses(sequencer, Chip, 3, 9);
    EXPECT_EQ(seen, (std::vector<int>{8, 13, 15, 13, 8, 2, 0, 2, 8}));
    EXPECT_EQ(sequencer.SinusStep[0], 1);
}

TEST_F(EffectTest, SyncBuzzerRestartsTheEnvelopeAtEachEvent) {
    ArmEffect1(1, 3, 0x10 | 13);  // shape 13, voice follows the envelope
    EXPECT_EQ(Chip.Save().FixedVolume[0], 0);
    for (int pass = 0; pass < 3; ++pass) {
        YmChipState held = Chip.Save();  // the envelope ran down, on another shape
        held.Regs.r[13] = 0;
        held.EnvRunning = 0;
        held.EnvLevel = 20;
        Chip.Restore(held);
        StepEffects(sequencer, Chip);
        const YmChipState after = Chip.Save();
        EXPECT_EQ(after.Regs.r[13], 13);
        EXPECT_EQ(after.EnvRunning, 1);
        EXPECT_EQ(after.EnvLevel, -1);  // shape 13 rises first: restarts below 0
    }
}

TEST_F(EffectTest, SyncBuzzerWithBit4ClearSilencesTheVoice) {
    ArmEffect1(1, 3, 13);
    EXPECT_EQ(Chip.Save().FixedVolume[0], 1);
    EXPECT_EQ(Chip.Regs().r[8], 0);
}

TEST_F(EffectTest, SlotZeroFiresBeforeSlotOne) {
    ArmEffect1(1, 0, 5);
    // Slot 1 drives the same voice with a drum: both are due in the same pass.
    static const uint8_t kSample[1] = {9};
    sequencer.Drums = {{1, kSample}};
    sequencer.EffectVoice[1] = 1;
    sequencer.SlotKind[1] = EffectKind::DigiDrum;
    sequencer.EffectValue[1] = 0;
    sequencer.EffectPeriod[1] = 40.0;
    sequencer.EffectTimer[1] = 0.0;
    StepEffects(sequencer, Chip);
    EXPECT_EQ(Chip.Regs().r[8], 9);  // slot 0 wrote 5 first
    EXPECT_EQ(sequencer.SidLevel[0], 5);
}

TEST_F(SequencerTest, ADrumStopsWhenTheSongEnablesItsVoice) {
    RawSong song;
    song.drums = {std::vector<uint8_t>(400, 9)};  // 400 samples of 40 ticks: into frame 3
    Frame drum = QuietFrame();
    drum[3] = 0x60;  // effect 2: voice B, drum
    drum[8] = 0x20;  // predivisor 4
    drum[9] = 0;     // drum 0
    drum[15] = 100;
    Frame carry = QuietFrame();  // no effect on B, tone B off: the drum plays on
    carry[9] = 4;
    Frame enable = QuietFrame();
    enable[7] = 0x3D;  // tone B on
    enable[9] = 7;
    song.frames = {drum, carry, enable};
    Load(song, true);
    Fill(2 * SamplesWithinTicks(5000));
    EXPECT_EQ(sequencer.EffectVoice[1], 2);
    Fill(2 * (SamplesWithinTicks(10000) - SamplesWithinTicks(5000)));
    EXPECT_EQ(sequencer.EffectVoice[1], 2);  // carried over; the frame's volume 4 was ignored
    EXPECT_NE(Chip.Regs().r[9], 4);
    Fill();
    EXPECT_EQ(sequencer.EffectVoice[1], 0);  // stopped by the mixer
    EXPECT_EQ(Chip.Regs().r[9], 7);          // and the frame's volume reached the chip
}

TEST_F(SequencerTest, Ym5SlotZeroIsAlwaysASidVoiceAndBit6RestartsIt) {
    RawSong song;
    song.version = YmVersion::Ym5;
    Frame f = ToneFrame(50);
    f[1] = 0x80 | 0x40 | 0x10;  // bit 7 carries nothing in YM5; bit 6 restarts; voice A
    f[6] = 0x20;
    f[14] = 100;
    f[8] = 6;
    song.frames = {f, f};
    Load(song, true);
    sequencer.EffectTimer[0] = 17.0;
    DecodeFrameYm5(sequencer, Chip);
    EXPECT_EQ(sequencer.EffectVoice[0], 1);
    EXPECT_EQ(sequencer.SlotKind[0], EffectKind::SidVoice);
    EXPECT_EQ(sequencer.SlotKind[1], EffectKind::DigiDrum);
    EXPECT_EQ(sequencer.EffectValue[0], 6);
    EXPECT_EQ(sequencer.EffectTimer[0], 0.0);
    EXPECT_DOUBLE_EQ(sequencer.EffectPeriod[0], 40.0);
}

TEST(SinusTable, RowsAreEightStepSineCycles) {
    const Sequencer sequencer;
    const uint8_t row15[8] = {8, 13, 15, 13, 8, 2, 0, 2};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(sequencer.SinusTable[15][k], row15[k]) << k;
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(sequencer.SinusTable[r][2], r);  // the crest is the row's level
        EXPECT_EQ(sequencer.SinusTable[r][6], 0);  // the trough is silence
        for (int k = 0; k < 8; ++k) EXPECT_LE(sequencer.SinusTable[r][k], r);
    }
}

}  // namespace
