// Engine defaults and the timing arithmetic: the figures every rate and clock must give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>

#include "chip/ym_chip.h"
#include "chip/ym_render.h"
#include "engine/ym_engine.h"

using namespace plinkbox;

namespace {

TEST(RoundedQuotient, TiesGoToEven) {
    EXPECT_EQ(RoundedQuotient(441, 2), 220u);    // 220.5
    EXPECT_EQ(RoundedQuotient(443, 2), 222u);    // 221.5
    EXPECT_EQ(RoundedQuotient(8867, 2), 4434u);  // 4433.5
    EXPECT_EQ(RoundedQuotient(1, 2), 0u);
    EXPECT_EQ(RoundedQuotient(220500001, 1000000), 221u);
    EXPECT_EQ(RoundedQuotient(7, 3), 2u);
    EXPECT_EQ(RoundedQuotient(8, 3), 3u);
    // Near the top of the range, where n + d / 2 would overflow.
    EXPECT_EQ(RoundedQuotient(UINT64_MAX, uint64_t{1} << 63), 2u);
    EXPECT_EQ(RoundedQuotient(UINT64_MAX - 1, UINT64_MAX), 1u);
}

// x * mul / div against the same in 128-bit integers, halves included.
TEST(ScaledRounded, IsTheRoundedProductQuotient) {
    // A fixed seed, so a failing case comes back on every run.
    std::mt19937_64 random(5);
    __extension__ typedef unsigned __int128 Wide;
    // The reference: the full product in 128 bits, so x * mul cannot wrap, then the quotient
    // rounded half to even by its remainder.
    auto exact = [](uint64_t x, uint32_t mul, uint32_t div) {
        const Wide p = static_cast<Wide>(x) * mul;
        uint64_t q = static_cast<uint64_t>(p / div);
        const uint64_t r = static_cast<uint64_t>(p % div);
        // r is below div, which is at most 250000, so 2 * r cannot overflow here.
        if (2 * r > div || (2 * r == div && (q & 1))) ++q;
        return q;
    };
    for (int k = 0; k < 200000; ++k) {
        // mul and div run from 1 to 250000, so neither is ever zero.
        const uint32_t mul = static_cast<uint32_t>(1 + random() % 250000);
        const uint32_t div = static_cast<uint32_t>(1 + random() % 250000);
        // The shift runs from 24 to 63 as k goes round, so x takes every scale from below 2^40
        // down to 0 or 1.
        const uint64_t x = random() >> (24 + k % 40);
        ASSERT_EQ(ScaledRounded(x, mul, div), exact(x, mul, div))
            << x << " * " << mul << " / " << div;
    }
    EXPECT_EQ(ScaledRounded(5, 1, 2), 2u);
    EXPECT_EQ(ScaledRounded(7, 1, 2), 4u);
    // 2 * 250000 / 8000 is 62.5 exactly, a tie, so it goes to the even 62.
    EXPECT_EQ(ScaledRounded(2, 250000, 8000), 62u);  // 62.5
}

// The double nearest to a quotient: against the hardware's division of two doubles that hold
// the integers exactly (correctly rounded, to nearest, as this test runs), and the halves that
// must go to the even neighbour.
TEST(NearestDouble, IsTheCorrectlyRoundedQuotient) {
    std::mt19937_64 random(9);
    for (int k = 0; k < 300000; ++k) {
        // n and d are shifted by at least 11 bits, so both are at most 2^53 and each fits a double
        // exactly. Dividing those two doubles is then one correctly rounded IEEE division.
        const uint64_t n = random() >> (11 + k % 50);
        const uint64_t d = 1 + (random() >> (11 + (k / 7) % 50));
        ASSERT_EQ(NearestDouble(n, d), static_cast<double>(n) / static_cast<double>(d))
            << n << " / " << d;
    }
    EXPECT_EQ(NearestDouble(441, 2), 220.5);
    // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2, and the even mantissa is
    // 2^53's.
    EXPECT_EQ(NearestDouble((uint64_t{1} << 53) + 1, 1), 0x1p53);  // a half: to the even one
    EXPECT_EQ(NearestDouble((uint64_t{1} << 53) + 3, 1), 0x1p53 + 4);
    // 2^54 + 2 is not a double itself. The expected 2^53 shows the quotient 2^53 + 1, a tie, is
    // rounded, not the numerator first.
    EXPECT_EQ(NearestDouble((uint64_t{1} << 54) + 2, 2), 0x1p53);
    EXPECT_EQ(NearestDouble(1, 3), 1.0 / 3.0);
    EXPECT_EQ(NearestDouble(0, 7), 0.0);
}

// The timing values computed in integers are the ones the formulas give in the x87's 64-bit
// extended precision (long double, rounded as written: the definition they come from), for
// every rate and clock a player or CYmEngine takes: no rounding lands differently. (Not so the
// rounded SamplesPerFrame, which extended precision tips at rates such as 12525 Hz: see below.)
TEST(Timing, IntegersGiveWhatExtendedPrecisionGives) {
    // Skipped wherever long double lacks the x87's 64-bit mantissa, since the reference values
    // depend on it.
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the x87's here";
    // nearbyintl in the default rounding mode, so halves go to even, matching the integer code.
    auto round = [](long double x) { return static_cast<int64_t>(std::nearbyintl(x)); };
    FrameTiming t;
    YmChip chip;
    // FrameRate is in thousandths of a hertz as these formulas use it: rate / 50000 * 1000 is rate
    // / 50.
    t.FrameRate = 50000;
    auto tickStep = [&](uint32_t rate, uint32_t clock) {
        t.SampleRate = rate;
        t.ChipClock = clock;
        UpdateTickStep(t, chip);
        // The divide comes before the multiply, as the formula is written, and the integer
        // TickStep must match that rounding for each rate and clock.
        ASSERT_EQ(chip.TickStep(), round(8192.0L / rate * static_cast<long double>(clock)))
            << rate << " Hz, " << clock;
    };
    // Every whole rate from 8000 to 96000 Hz at 2 MHz; the exact samples per frame must be the
    // extended value narrowed once to a double.
    for (uint32_t rate = 8000; rate <= 96000; ++rate) {
        tickStep(rate, 2000000);
        t.SampleRate = rate;
        UpdateSamplesPerFrame(t);
        const long double exact = static_cast<long double>(rate) / t.FrameRate * 1000;
        ASSERT_EQ(t.SamplesPerFrameExact, static_cast<double>(exact)) << rate;
    }
    for (uint32_t clock = 1000000; clock <= 3000000; ++clock) {
        for (const uint32_t rate : {11025u, 22050u, 44100u}) tickStep(rate, clock);
        t.ChipClock = clock;
        UpdateTicksPerFrame(t);
        // At FrameRate 50000 this is clock / 400, the chip ticks per frame.
        const long double exact =
            static_cast<long double>(clock) / (static_cast<long double>(t.FrameRate) / 1000 * 8);
        ASSERT_EQ(t.TicksPerFrameExact, static_cast<double>(exact)) << clock;
        ASSERT_EQ(t.TicksPerFrame, round(exact)) << clock;
        // TimerClock is the clock times 1.25 rounded, for example 1773400 giving 2216750.
        ASSERT_EQ(TimerClockOf(clock), round(static_cast<long double>(clock) * 1.25L)) << clock;
    }
}

TEST(EngineDefaults, AfterConstruction) {
    CYmEngine e;
    EXPECT_EQ(e.sequencer.SampleRate, 44100);
    EXPECT_EQ(e.sequencer.ChipClock, 1773400u);
    EXPECT_EQ(e.sequencer.TimerClock, 2216750);
    EXPECT_EQ(e.sequencer.FrameRate, 50000u);
    // 1773400 / 400 is 4433.5, a tie, and the rounded value takes the even 4434.
    EXPECT_EQ(e.sequencer.TicksPerFrame, 4434);
    EXPECT_DOUBLE_EQ(e.sequencer.TicksPerFrameExact, 4433.5);
    EXPECT_EQ(e.sequencer.SamplesPerFrame, 882);
    EXPECT_DOUBLE_EQ(e.sequencer.SamplesPerFrameExact, 882.0);
    // 8192 / 44100 * 1773400 is about 329426.14, which rounds to 329426.
    EXPECT_EQ(e.Chip.TickStep(), 329426u);
    EXPECT_EQ(e.Chip.Capacity(), 32640u);
    EXPECT_EQ(e.StereoMode, 7);
    EXPECT_EQ(e.Loaded, 0);
    EXPECT_EQ(e.sequencer.Loop, 0);
    EXPECT_FALSE(e.Playing.load());
    EXPECT_TRUE(e.Chip.Oversampled());
    EXPECT_EQ(e.Volume, 255);
    EXPECT_EQ(e.PanAL, 255);
    EXPECT_EQ(e.PanAR, 13);
    EXPECT_EQ(e.PanBL, 170);
    EXPECT_EQ(e.PanBR, 170);
    EXPECT_EQ(e.PanCL, 13);
    EXPECT_EQ(e.PanCR, 255);
    EXPECT_EQ(e.Song(), nullptr);
    // A new engine writes into Buffer1.
    EXPECT_EQ(e.Chip.Save().OutBuffer, e.Buffer1.get());
}

// One row per rate code. tickStepAt2MHz is round(8192 / rate * 2000000): 1486077.09 gives 1486077
// at 11025 Hz, and 743038.55 gives 743039 at 22050 Hz.
struct RateCase {
    uint8_t code;
    uint16_t rate;
    uint16_t samplesPerFrame;
    double samplesPerFrameExact;
    uint32_t tickStepAt2MHz;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << "rate code " << int{c.code} << " (" << c.rate << " Hz)";
}

class SampleRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(SampleRateTest, RateGivesFrameAndTickFigures) {
    const RateCase c = GetParam();
    CYmEngine e;
    e.SetSampleRate(c.code);
    EXPECT_EQ(e.sequencer.SampleRate, c.rate);
    EXPECT_EQ(e.sequencer.SamplesPerFrame, c.samplesPerFrame);
    EXPECT_DOUBLE_EQ(e.sequencer.SamplesPerFrameExact, c.samplesPerFrameExact);
    // Setting the clock after the rate recomputes TickStep and restarts TicksDue at one full step.
    e.SetChipClock(2000000);
    EXPECT_EQ(e.Chip.TickStep(), c.tickStepAt2MHz);
    EXPECT_EQ(e.Chip.Save().TicksDue, c.tickStepAt2MHz);
    // At 2 MHz: 2000000 * 1.25 timer clock and 2000000 / 400 ticks per frame, both whole.
    EXPECT_EQ(e.sequencer.TimerClock, 2500000);
    EXPECT_EQ(e.sequencer.TicksPerFrame, 5000);
    EXPECT_DOUBLE_EQ(e.sequencer.TicksPerFrameExact, 5000.0);
    // Independent reasoning: TickStep is the chip ticks per sample in 16.16.
    EXPECT_NEAR(e.Chip.TickStep() / 65536.0, 2000000.0 / 8 / c.rate, 1.0 / 65536);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRateTest,
                         ::testing::Values(RateCase{0, 11025, 220, 220.5, 1486077},
                                           RateCase{1, 22050, 441, 441.0, 743039},
                                           RateCase{2, 44100, 882, 882.0, 371519},
                                           RateCase{7, 44100, 882, 882.0, 371519}));

// Any rate: rate / 50 samples per frame, halves to even, exactly - also where the quotient is
// not exact in binary (12525 / 50000), so a platform's long double cannot tip it.
TEST(SamplesPerFrame, AnyRateRoundsItsHalvesToEven) {
    struct Case {
        uint32_t rate;
        uint16_t samples;
    };
    // Each of these rates over 50 ends in .5. 12525 gives 250.5, hence 250, and 12575 gives 251.5,
    // hence 252. The rounded values alternate down and up.
    for (const Case c :
         {Case{8000, 160}, Case{11025, 220}, Case{12525, 250}, Case{12575, 252}, Case{25325, 506},
          Case{50125, 1002}, Case{51175, 1024}, Case{96000, 1920}}) {
        FrameTiming t;
        t.SampleRate = c.rate;
        t.FrameRate = 50000;
        UpdateSamplesPerFrame(t);
        EXPECT_EQ(t.SamplesPerFrame, c.samples) << c.rate;
        EXPECT_DOUBLE_EQ(t.SamplesPerFrameExact, c.rate / 50.0) << c.rate;
    }
}

// Only clocks from 1000000 to 3000000 inclusive are taken. A refused clock leaves ChipClock and
// TickStep as they were.
TEST(ChipClock, OutOfRangeClocksAreIgnored) {
    CYmEngine e;
    e.SetChipClock(999999);
    EXPECT_EQ(e.sequencer.ChipClock, 1773400u);
    e.SetChipClock(3000001);
    EXPECT_EQ(e.sequencer.ChipClock, 1773400u);
    // 0x80000000 is also refused.
    e.SetChipClock(0x80000000u);  // negative as a signed 32-bit number
    EXPECT_EQ(e.sequencer.ChipClock, 1773400u);
    EXPECT_EQ(e.Chip.TickStep(), 329426u);
    e.SetChipClock(1000000);
    EXPECT_EQ(e.sequencer.ChipClock, 1000000u);
    e.SetChipClock(3000000);
    EXPECT_EQ(e.sequencer.ChipClock, 3000000u);
    // The accepted upper bound also sets TimerClock, at 3000000 * 1.25.
    EXPECT_EQ(e.sequencer.TimerClock, 3750000);
}

// A mid-sample TicksDue of 12345 must survive a rate change, while TickStep takes the new rate's
// value.
TEST(ChipClock, SampleRateChangeLeavesTicksDue) {
    CYmEngine e;
    e.SetChipClock(2000000);
    YmChipState midSample = e.Chip.Save();
    midSample.TicksDue = 12345;
    e.Chip.Restore(midSample);
    e.SetSampleRate(0);
    EXPECT_EQ(e.Chip.TickStep(), 1486077u);
    EXPECT_EQ(e.Chip.Save().TicksDue, 12345u);
}

// Asking for the mode already set does no rescaling, so the clock keeps 123.25 in either mode.
TEST(Oversampling, SameFlagChangesNothing) {
    CYmEngine e;
    e.sequencer.FrameClock = 123.25;
    e.SetOversampling(1);  // oversampled already
    EXPECT_EQ(e.sequencer.FrameClock, 123.25);
    EXPECT_TRUE(e.Chip.Oversampled());
    e.SetOversampling(0);
    e.sequencer.FrameClock = 123.25;
    e.SetOversampling(0);
    EXPECT_EQ(e.sequencer.FrameClock, 123.25);
    EXPECT_FALSE(e.Chip.Oversampled());
}

TEST(Oversampling, SwitchingRescalesTimersAndBudget) {
    CYmEngine e;
    // 2000000 / 8 gives 250000 chip ticks a second, the factor between the tick and sample units
    // below.
    e.SetChipClock(2000000);          // 250000 ticks per second
    e.sequencer.FrameClock = 2500.0;  // ticks
    e.sequencer.EffectTimer[0] = 40.0;
    e.sequencer.EffectPeriod[1] = 1000.0;
    // The budget is 5000 plus 0x80000000 / 2^32, that is 5000.5 in 32.32, with 2500 steps made.
    e.Chip.Regrant((uint64_t{5000} << 32) | 0x80000000u, 2500, false);

    e.SetQuality(0);
    EXPECT_FALSE(e.Chip.Oversampled());
    // Ticks become samples by 44100 / 250000 = 0.1764: 40 ticks become 7.056, and 1000 become
    // 176.4.
    EXPECT_DOUBLE_EQ(e.sequencer.FrameClock, 441.0);  // 2500 / 250000 * 44100
    EXPECT_NEAR(e.sequencer.EffectTimer[0], 7.056, 1e-12);
    EXPECT_DOUBLE_EQ(e.sequencer.EffectPeriod[1], 176.4);
    EXPECT_EQ(e.Chip.StepsMade(), 441u);
    // 5000.5 ticks = 882.0882 samples, as a whole 32.32 value.
    EXPECT_NEAR(static_cast<double>(e.Chip.Budget()) / 4294967296.0, 5000.5 / 250000 * 44100, 1e-9);

    e.SetQuality(1);
    EXPECT_TRUE(e.Chip.Oversampled());
    // Switching back restores the tick figures within rounding, so a round trip loses nothing
    // measurable.
    EXPECT_NEAR(e.sequencer.FrameClock, 2500.0, 1e-9);
    EXPECT_NEAR(e.sequencer.EffectTimer[0], 40.0, 1e-9);
    EXPECT_NEAR(e.sequencer.EffectPeriod[1], 1000.0, 1e-9);
    EXPECT_EQ(e.Chip.StepsMade(), 2500u);
    // Up to rounding: one 2^-32 unit of samples is 250000 / 44100 units of ticks.
    EXPECT_NEAR(static_cast<double>(e.Chip.Budget()),
                static_cast<double>((uint64_t{5000} << 32) | 0x80000000u), 250000.0 / 44100);
}

// Codes 2 and 255 are ignored: the first leaves oversampling on, the second leaves it off after
// code 0.
TEST(Oversampling, QualityCodesOtherThanZeroAndOneChangeNothing) {
    CYmEngine e;
    e.SetQuality(2);
    EXPECT_TRUE(e.Chip.Oversampled());
    e.SetQuality(0);
    e.SetQuality(255);
    EXPECT_FALSE(e.Chip.Oversampled());
}

TEST(Duration, ThousandFramesLastTwentySecondsAndFill3528000Bytes) {
    CYmEngine e;
    // 1000 frames at 20 ms each make 20000 ms. The call also leaves LoopFrame at 0 and
    // FramesToPlay at 1000.
    e.sequencer.FrameCount = 1000;
    e.sequencer.LoopFrame = 7;
    e.ComputeDuration();
    EXPECT_EQ(e.sequencer.LoopFrame, 0u);
    EXPECT_EQ(e.sequencer.FramesToPlay, 1000u);
    EXPECT_EQ(e.DurationMs, 20000);
    e.Rewind();
    EXPECT_EQ(e.TotalBytes, 3528000u);  // 20 s * 44100 * 2 bytes * 2 channels
    // At 11025 Hz the same 20 s fill 20 * 11025 * 2 * 2 = 882000 bytes.
    e.SetSampleRate(0);
    e.Rewind();
    EXPECT_EQ(e.TotalBytes, 882000u);
}

TEST(Rewind, PutsChipAndRenderStateAtTheStart) {
    CYmEngine e;
    // A chip state built to look mid-song, so every field Rewind resets starts away from its reset
    // value.
    YmChipState running = e.Chip.Save();  // part-way through a song
    for (int r = 0; r < 14; ++r) running.Regs.r[r] = 0x0F;
    running.SetMixer(0x3F);
    running.SetVolumeA(0x10);
    running.ToneCount[2] = 0x12345;
    running.ToneOut[1] = 1;
    running.MixCount = 3;
    running.RenderBudget = 99;
    running.BufferFull = true;
    running.OutBuffer = e.Buffer2.get();
    const uint32_t noiseState = running.NoiseState = 777;
    e.Chip.Restore(running);
    e.sequencer.Version = YmVersion::Ym6;
    e.sequencer.EffectVoice[1] = 2;
    e.sequencer.FrameClock = 1.0;
    e.sequencer.FramesPlayed = 10;
    e.sequencer.Finished = true;

    e.Rewind();
    const YmChipState chip = e.Chip.Save();
    for (int r = 0; r <= 12; ++r) EXPECT_EQ(chip.Regs.r[r], 0) << r;
    EXPECT_EQ(chip.Regs.r[13], 0);  // through SetEnvelopeShape(0)
    EXPECT_EQ(chip.ToneOn[0], 1);
    EXPECT_EQ(chip.FixedVolume[0], 1);
    EXPECT_EQ(chip.EnvLevel, 0);
    EXPECT_EQ(chip.EnvRunning, 0);
    EXPECT_EQ(chip.ToneCount[2], 0u);
    EXPECT_EQ(chip.ToneOut[1], 0);
    EXPECT_EQ(chip.MixCount, 0u);
    EXPECT_EQ(chip.RenderBudget, 0u);
    EXPECT_EQ(chip.BufferFull, 0);
    // TicksDue restarts at a whole TickStep, and the output goes back to Buffer1.
    EXPECT_EQ(chip.TicksDue, chip.TickStep);
    EXPECT_EQ(chip.OutBuffer, e.Buffer1.get());
    // NoiseState is the one chip field checked to come through Rewind unchanged.
    EXPECT_EQ(chip.NoiseState, noiseState);  // the noise sequence runs on
    EXPECT_EQ(e.sequencer.EffectVoice[1], 0);
    // The frame clock starts at one whole frame of ticks.
    EXPECT_DOUBLE_EQ(e.sequencer.FrameClock, e.sequencer.TicksPerFrameExact);
    EXPECT_EQ(e.sequencer.FramesPlayed, 0u);
    EXPECT_EQ(e.sequencer.Finished, 0);
}

TEST(Rewind, WhilePlayingLeavesTheRenderStateAlone) {
    CYmEngine e;
    YmChipState running = e.Chip.Save();
    running.MixCount = 3;
    running.Regs.r[0] = 9;
    e.Chip.Restore(running);
    // With Playing set, Rewind still clears the registers but keeps the render counters such as
    // MixCount.
    e.Playing.store(true);
    e.Rewind();
    EXPECT_EQ(e.Chip.Regs().r[0], 0);
    EXPECT_EQ(e.Chip.Save().MixCount, 3u);
    e.Playing.store(false);
}

TEST(Rewind, DirectModeStartsFrameClockAtOneFrameOfSamples) {
    CYmEngine e;
    e.SetSampleRate(0);
    e.SetQuality(0);
    e.sequencer.Version = YmVersion::Ym5;
    e.Rewind();
    // In direct mode the frame clock counts samples, so it starts at 11025 / 50 = 220.5, not at a
    // tick figure.
    EXPECT_DOUBLE_EQ(e.sequencer.FrameClock, 220.5);
}

}  // namespace
