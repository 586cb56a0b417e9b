// The generators tick by tick: envelope shapes, tone and noise periods, both steppers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "chip/ym_chip.h"
#include "tests/support/chip_harness.h"

using namespace plinkbox;

namespace {

// Expected envelope level after step n (n = 1 is the first step after a restart), written from
// the shape descriptions: falling 31..0, rising 0..31, and what follows the first 32 steps.
int ExpectedEnvelope(int shape, int n) {
    const int i = n - 1;       // 0-based step
    const int phase = i % 32;  // position inside a 32-step ramp
    const int ramp = i / 32;   // which ramp
    const int fall = 31 - phase;
    const int rise = phase;
    switch (shape) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 9:
            return ramp == 0 ? fall : 0;
        case 4:
        case 5:
        case 6:
        case 7:
        case 15:
            return ramp == 0 ? rise : 0;
        case 8:
            return fall;
        case 10:
            return ramp % 2 == 0 ? fall : rise;
        case 11:
            return ramp == 0 ? fall : 31;
        case 12:
            return rise;
        case 13:
            return ramp == 0 ? rise : 31;
        case 14:
            return ramp % 2 == 0 ? rise : fall;
    }
    return -100;
}

class ChipTest : public ::testing::Test {
  protected:
    plinkbox::testing::ChipHarness h_;  // the chip in its start state
    YmChipState& Chip = h_.Chip;
};

TEST_F(ChipTest, RewindLeavesEveryVoiceOnFixedVolumeZeroAndEnvelopeStopped) {
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(Chip.FixedVolume[v], 1);
        EXPECT_EQ(Chip.ToneOn[v], 1);
        EXPECT_EQ(Chip.NoiseOn[v], 1);
    }
    for (int i = 0; i < 1000; ++i) Chip.StepChip();
    EXPECT_EQ(Chip.EnvLevel, 0);
    EXPECT_EQ(Chip.EnvRunning, 0);
}

TEST_F(ChipTest, EverySixteenShapesStepsAsDescribedTickByTick) {
    for (int shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(shape);
        Chip.Regs.r[11] = 1;  // period 1: one step per tick
        Chip.Regs.r[12] = 0;
        Chip.SetEnvelopeShape(static_cast<uint8_t>(shape));
        for (int n = 1; n <= 200; ++n) {
            Chip.StepChip();
            ASSERT_EQ(Chip.EnvLevel, ExpectedEnvelope(shape, n)) << "step " << n;
        }
    }
}

TEST_F(ChipTest, EnvelopePeriodZeroStepsEveryTickLikePeriodOne) {
    Chip.Regs.r[11] = 0;
    Chip.Regs.r[12] = 0;
    Chip.SetEnvelopeShape(10);
    for (int n = 1; n <= 70; ++n) {
        Chip.StepChip();
        ASSERT_EQ(Chip.EnvLevel, ExpectedEnvelope(10, n));
    }
}

TEST_F(ChipTest, EnvelopeStepsAtTheStartOfEachPeriod) {
    Chip.Regs.r[11] = 3;
    Chip.SetEnvelopeShape(12);  // saw up: 0, 1, 2, ...
    std::vector<int> seen;
    for (int t = 0; t < 9; ++t) {
        Chip.StepChip();
        seen.push_back(Chip.EnvLevel);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
}

TEST_F(ChipTest, WritingTheSameShapeRestartsTheEnvelope) {
    Chip.Regs.r[11] = 1;
    Chip.SetEnvelopeShape(13);
    for (int i = 0; i < 40; ++i) Chip.StepChip();
    EXPECT_EQ(Chip.EnvLevel, 31);
    Chip.SetEnvelopeShape(13);
    Chip.StepChip();
    EXPECT_EQ(Chip.EnvLevel, 0);
    Chip.StepChip();
    EXPECT_EQ(Chip.EnvLevel, 1);
}

// StepChipFast owes floor(ticks / period) envelope steps, taken at once, one sample late; the
// levels must be those of the single-step sequence at the same step count.
TEST_F(ChipTest, FastStepperTakesTheDueEnvelopeStepsInOneGo) {
    Chip.TickStep = 5 << 16;  // exactly five ticks per call
    for (int period : {1, 2, 3, 7}) {
        for (int shape = 0; shape < 16; ++shape) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << " period " << period);
            Chip.Regs.r[11] = static_cast<uint8_t>(period);
            Chip.EnvCount = 0;
            Chip.SetEnvelopeShape(static_cast<uint8_t>(shape));
            for (int call = 1; call <= 60; ++call) {
                Chip.StepChipFast();
                // The first call takes the restart step; the ticks of each call become steps
                // at the next call.
                const int steps = 1 + 5 * (call - 1) / period;
                ASSERT_EQ(Chip.EnvLevel, ExpectedEnvelope(shape, steps)) << "call " << call;
            }
        }
    }
}

TEST_F(ChipTest, FastStepperSeesFirstEnvelopeLevelInTheSampleAfterTheWrite) {
    Chip.TickStep = 371519;
    Chip.Regs.r[11] = 200;
    Chip.SetEnvelopeShape(0);
    Chip.StepChipFast();
    EXPECT_EQ(Chip.EnvLevel, 31);
    Chip.SetEnvelopeShape(4);
    Chip.StepChipFast();
    EXPECT_EQ(Chip.EnvLevel, 0);
}

std::vector<int> ToneOutputs(YmChipState& Chip, uint8_t fine, int ticks) {
    Chip.Regs.r[0] = fine;
    Chip.Regs.r[1] = 0;
    Chip.ToneCount[0] = 0;
    Chip.ToneOut[0] = 0;
    std::vector<int> out;
    for (int i = 0; i < ticks; ++i) {
        Chip.StepChip();
        out.push_back(Chip.ToneOut[0]);
    }
    return out;
}

TEST_F(ChipTest, TonePeriodZeroActsAsOne) {
    EXPECT_EQ(ToneOutputs(Chip, 0, 50), ToneOutputs(Chip, 1, 50));
    const auto one = ToneOutputs(Chip, 1, 4);
    EXPECT_EQ(one, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(ChipTest, TonePeriodPTogglesEveryPTicks) {
    for (uint8_t p : {2, 3, 7, 100}) {
        const auto out = ToneOutputs(Chip, p, 10 * p);
        for (int i = 0; i < 10 * p; ++i) {
            // The output first toggles at tick p, then every p ticks.
            ASSERT_EQ(out[i], ((i + 1) / p) % 2) << "period " << int(p) << " tick " << i + 1;
        }
    }
}

TEST_F(ChipTest, LoweringATonePeriodResetsTheCountOnTheNextTick) {
    Chip.Regs.r[0] = 100;
    for (int i = 0; i < 50; ++i) Chip.StepChip();
    EXPECT_EQ(Chip.ToneCount[0] >> 16, 50u);
    Chip.Regs.r[0] = 10;
    Chip.StepChip();
    EXPECT_EQ(Chip.ToneCount[0] >> 16, 0u);
}

TEST_F(ChipTest, FastStepperTogglesByParityOfWholePeriods) {
    // Five ticks per call, period 2: whole part 1, 0, 1, 0 ...; the output inverts every
    // second call (five toggles in ten ticks).
    Chip.TickStep = 327680;
    Chip.Regs.r[0] = 2;
    std::vector<uint32_t> whole;
    std::vector<int> out;
    for (int i = 0; i < 6; ++i) {
        Chip.StepChipFast();
        whole.push_back(Chip.ToneCount[0] >> 16);
        out.push_back(Chip.ToneOut[0]);
    }
    EXPECT_EQ(whole, (std::vector<uint32_t>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(out, (std::vector<int>{0, 1, 1, 0, 0, 1}));
}

TEST_F(ChipTest, FastStepperMatchesTickingForTonesOnWholeTickSteps) {
    // With a whole number of ticks per call, a tone must be where that many StepChip ticks put
    // it, whatever the period (including periods shorter than a call, which need a division).
    for (uint32_t period : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 11u, 250u}) {
        for (uint32_t ticks : {3u, 5u, 34u}) {
            YmChipState& s = Chip;
            s.Regs.r[2] = static_cast<uint8_t>(period);
            s.ToneCount[1] = 0;
            s.ToneOut[1] = 0;
            YmChipState reference = s;
            s.TickStep = ticks << 16;
            for (int call = 0; call < 40; ++call) {
                Chip.StepChipFast();
                for (uint32_t t = 0; t < ticks; ++t) TickGenerators(reference);
                ASSERT_EQ(s.ToneOut[1], reference.ToneOut[1])
                    << "period " << period << " ticks " << ticks << " call " << call;
                ASSERT_EQ(s.ToneCount[1] >> 16, reference.ToneCount[1] >> 16);
            }
        }
    }
}

TEST_F(ChipTest, NoiseSequenceFromAFreshChip) {
    // A new chip's noise generator starts at state 0 (the engine's construction draws nothing).
    ASSERT_EQ(Chip.NoiseState, 0u);
    std::vector<int> draws;
    for (int i = 0; i < 16; ++i) {
        Chip.DrawNoise();
        draws.push_back(Chip.NoiseOut);
    }
    EXPECT_EQ(draws, (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
}

int CountNoiseDraws(YmChipState& Chip, uint8_t r6, int ticks) {
    Chip.Regs.r[6] = r6;
    Chip.NoiseCount = 0;
    int draws = 0;
    for (int i = 0; i < ticks; ++i) {
        const uint32_t before = Chip.NoiseState;
        Chip.StepChip();
        draws += Chip.NoiseState != before;
    }
    return draws;
}

TEST_F(ChipTest, NoiseDrawsEveryTwiceR6TicksAndZeroActsAsOne) {
    EXPECT_EQ(CountNoiseDraws(Chip, 0, 100), 50);
    EXPECT_EQ(CountNoiseDraws(Chip, 1, 100), 50);
    EXPECT_EQ(CountNoiseDraws(Chip, 3, 120), 20);
    EXPECT_EQ(CountNoiseDraws(Chip, 31, 620), 10);
}

TEST_F(ChipTest, NoiseCountPastALoweredPeriodResetsOnTheNextEvenCount) {
    Chip.Regs.r[6] = 20;
    for (int i = 0; i < 13; ++i) Chip.StepChip();  // count 13 (odd)
    Chip.Regs.r[6] = 2;                            // period 4, already passed
    Chip.StepChip();                               // 14: even and >= 4 -> draw
    EXPECT_EQ(Chip.NoiseCount >> 16, 0u);
}

TEST_F(ChipTest, FastStepperDrawsNoiseOnceHoweverManyPeriodsPassed) {
    Chip.TickStep = 34 << 16;
    Chip.Regs.r[6] = 1;  // period 2: 17 periods per call, one draw
    const uint32_t before = Chip.NoiseState;
    Chip.StepChipFast();
    EXPECT_EQ(Chip.NoiseState, before * 134775813u + 1u);
    EXPECT_EQ(Chip.NoiseCount >> 16, 0u);
}

TEST_F(ChipTest, WritersDeriveTheMixerAndVolumeFlags) {
    Chip.SetMixer(0b101001);  // tone A off, noise A off, noise C off
    EXPECT_EQ(Chip.ToneOn[0], 0);
    EXPECT_EQ(Chip.ToneOn[1], 1);
    EXPECT_EQ(Chip.ToneOn[2], 1);
    EXPECT_EQ(Chip.NoiseOn[0], 0);
    EXPECT_EQ(Chip.NoiseOn[1], 1);
    EXPECT_EQ(Chip.NoiseOn[2], 0);
    EXPECT_EQ(Chip.Regs.mixer(), 0b101001);
    Chip.SetVolumeB(0x10);
    EXPECT_EQ(Chip.FixedVolume[1], 0);
    Chip.SetVolumeB(0x0F);
    EXPECT_EQ(Chip.FixedVolume[1], 1);
    EXPECT_EQ(Chip.Regs.volume(1), 0x0F);
}

}  // namespace
