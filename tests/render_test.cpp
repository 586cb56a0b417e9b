// The two renderers against the render contract, independent reasoning, and plain per-tick /
// per-sample transcriptions of the chip's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chip/ym_chip.h"
#include "chip/ym_render.h"
#include "tests/support/chip_harness.h"

using namespace plinkbox;

namespace {

// Where two chips' generators differ (the envelope, the noise, the tones), or success.
::testing::AssertionResult SameGenerators(const YmChipState& got, const YmChipState& want) {
    const auto differs = [](const char* field, auto a, auto b) {
        return ::testing::AssertionFailure() << field << " is " << +a << ", expected " << +b;
    };
    if (got.EnvLevel != want.EnvLevel) return differs("EnvLevel", got.EnvLevel, want.EnvLevel);
    if (got.EnvRunning != want.EnvRunning)
        return differs("EnvRunning", got.EnvRunning, want.EnvRunning);
    if (got.EnvCount != want.EnvCount) return differs("EnvCount", got.EnvCount, want.EnvCount);
    if (got.NoiseState != want.NoiseState)
        return differs("NoiseState", got.NoiseState, want.NoiseState);
    if (got.NoiseCount != want.NoiseCount)
        return differs("NoiseCount", got.NoiseCount, want.NoiseCount);
    if (got.NoiseOut != want.NoiseOut) return differs("NoiseOut", got.NoiseOut, want.NoiseOut);
    for (int v = 0; v < 3; ++v) {
        if (got.ToneCount[v] != want.ToneCount[v])
            return differs("ToneCount", got.ToneCount[v], want.ToneCount[v])
                   << " (voice " << v << ")";
        if (got.ToneOut[v] != want.ToneOut[v])
            return differs("ToneOut", got.ToneOut[v], want.ToneOut[v]) << " (voice " << v << ")";
    }
    if (got.MixCount != want.MixCount) return differs("MixCount", got.MixCount, want.MixCount);
    if (got.TicksDue != want.TicksDue) return differs("TicksDue", got.TicksDue, want.TicksDue);
    return ::testing::AssertionSuccess();
}

class RenderTest : public ::testing::Test {
  protected:
    void UseDirect() {
        Chip.Oversampled = false;
        h_.Start();
    }

    // Grants `steps` render steps and renders them into buffers of `limit` values, resuming
    // after each full buffer as the fill procedures do. Returns every value written.
    std::vector<int16_t> Render(uint32_t steps, uint32_t limit = 32640) {
        std::vector<int16_t> all;
        std::vector<int16_t> buffer(limit);
        Chip.OutLimit = limit;
        Chip.OutBuffer = buffer.data();
        Chip.OutPos = 0;
        Chip.RenderBudget = (Chip.RenderBudget & 0xFFFFFFFFu) | (uint64_t{steps} << 32);
        Chip.Render();
        for (;;) {
            all.insert(all.end(), buffer.begin(), buffer.begin() + Chip.OutPos);
            if (!Chip.BufferFull) break;
            Chip.BufferFull = false;
            Chip.OutPos = 0;
            Chip.Render();
        }
        Chip.OutBuffer = h_.block.data();
        Chip.OutLimit = 32640;
        return all;
    }

    plinkbox::testing::ChipHarness h_;  // 2 MHz at 44100 Hz, oversampled
    YmChipState& Chip = h_.Chip;
};

// Voice A alone: fixed level 15, tone only.
void ToneOnA(YmChipState& Chip, uint32_t period) {
    Chip.Regs.r[0] = period & 0xFF;
    Chip.Regs.r[1] = (period >> 8) & 0x0F;
    Chip.SetMixer(0b111110);
    Chip.SetVolumeA(15);
}

int RisingEdges(const std::vector<int16_t>& pcm) {
    int edges = 0;
    for (size_t i = 2; i < pcm.size(); i += 2) edges += pcm[i - 2] == 0 && pcm[i] > 0;
    return edges;
}

TEST_F(RenderTest, AllVoicesGatedOffIsSilent) {
    for (int v = 0; v < 3; ++v) {
        Chip.Regs.r[2 * v] = 0xFF;
        Chip.Regs.r[2 * v + 1] = 0x0F;  // the tone outputs stay 0 for 4095 ticks
        Chip.SetVolume(v, 15);
    }
    Chip.SetMixer(0b111000);
    const auto pcm = Render(4000);
    ASSERT_FALSE(pcm.empty());
    for (int16_t x : pcm) ASSERT_EQ(x, 0);
}

TEST_F(RenderTest, SamplesSpanFiveSixSixTicksAt2MHzAnd44100Hz) {
    // Granting one tick at a time, a sample appears when its last tick is made.
    std::vector<int> ends;
    for (int tick = 1; tick <= 3000; ++tick) {
        if (!Render(1).empty()) ends.push_back(tick);
    }
    ASSERT_GE(ends.size(), 6u);
    EXPECT_EQ(ends[0], 5);
    EXPECT_EQ(ends[1] - ends[0], 6);
    EXPECT_EQ(ends[2] - ends[1], 6);
    EXPECT_EQ(ends[3] - ends[2], 5);
    EXPECT_EQ(ends[4] - ends[3], 6);
    EXPECT_EQ(ends[5] - ends[4], 6);
    // Sample n ends at the tick floor(n * TickStep), TickStep carried exactly in 16.16.
    for (size_t n = 1; n <= ends.size(); ++n)
        ASSERT_EQ(ends[n - 1], static_cast<int>((n * 371519) >> 16)) << n;
}

TEST_F(RenderTest, At1773400HzTheFirst37SamplesSpanFiveTicks) {
    h_.SetClock(1773400);
    h_.Start();
    std::vector<int> ends;
    for (int tick = 1; tick <= 200; ++tick) {
        if (!Render(1).empty()) ends.push_back(tick);
    }
    ASSERT_GE(ends.size(), 38u);
    for (int n = 1; n <= 37; ++n) ASSERT_EQ(ends[n - 1], 5 * n);
    EXPECT_EQ(ends[37] - ends[36], 6);
}

TEST_F(RenderTest, AGrantShorterThanASampleIsCarriedIntoTheNext) {
    ASSERT_EQ(Chip.TicksDue >> 16, 5u);
    EXPECT_TRUE(Render(3).empty());
    EXPECT_EQ(Chip.MixCount, 3u);
    EXPECT_EQ(Chip.RenderDone, 0u);
    EXPECT_EQ(Chip.RenderBudget >> 32, 0u);
    EXPECT_EQ(Render(2).size(), 2u);
    EXPECT_EQ(Chip.MixCount, 0u);
}

TEST_F(RenderTest, StereoPairIsLeftTablesThenRightTables) {
    UseDirect();
    ToneOnA(Chip, 20);
    const auto pcm = Render(400);
    const VolumeTableSet& t = Chip.Tables->Published();
    int on = 0;
    for (size_t i = 0; i < pcm.size(); i += 2) {
        if (pcm[i] == 0) {
            ASSERT_EQ(pcm[i + 1], 0);
        } else {
            ASSERT_EQ(pcm[i], t.entry[kALeft][31]);
            ASSERT_EQ(pcm[i + 1], t.entry[kARight][31]);
            ++on;
        }
    }
    EXPECT_GT(on, 100);
    EXPECT_EQ(t.entry[kALeft][31], 19076);
}

TEST_F(RenderTest, FixedVolumeUsesOnlyTheLowFourBits) {
    UseDirect();
    Chip.SetMixer(0b111111);  // gate always open
    Chip.SetVolumeA(5);
    Chip.FixedVolume[0] = 1;
    Chip.Regs.r[8] = 16 + 5;  // as an effect may leave it: bit 4 set, fixed flag on
    const auto pcm = Render(4);
    EXPECT_EQ(pcm[0], Chip.Tables->Published().entry[kALeft][11]);
}

class BothRenderers : public RenderTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        if (!GetParam()) UseDirect();
    }
    uint32_t StepsPerSecond() const { return GetParam() ? 250000 : 44100; }
};

TEST_P(BothRenderers, ToneOfPeriodPSoundsAtChipClockOver16P) {
    for (uint32_t period : {37u, 100u, 1000u}) {
        h_.Start();
        ToneOnA(Chip, period);
        const auto pcm = Render(StepsPerSecond());  // one second
        ASSERT_EQ(pcm.size(), 2u * 44100);
        const double hz = 2000000.0 / (16.0 * period);
        EXPECT_NEAR(RisingEdges(pcm), hz, 1.0) << "period " << period;
    }
}

TEST_P(BothRenderers, ABufferThatFillsMidFrameResumesExactly) {
    auto busy = [this] {
        ToneOnA(Chip, 23);
        Chip.Regs.r[2] = 71;
        Chip.Regs.r[6] = 5;
        Chip.Regs.r[11] = 3;
        Chip.SetMixer(0b010100);  // tones A, B; noise A, C
        Chip.SetVolumeB(0x10);
        Chip.SetVolumeC(9);
        Chip.SetEnvelopeShape(10);
    };
    const uint32_t steps = GetParam() ? 5000 : 882;
    busy();
    const YmChipState start = Chip;
    const auto whole = Render(3 * steps);
    Chip = start;
    // 86 values: the buffer fills in the middle of every grant.
    std::vector<int16_t> cut;
    std::vector<int16_t> buffer(86);
    Chip.OutLimit = 86;
    for (int grant = 0; grant < 3; ++grant) {
        Chip.RenderBudget = uint64_t{steps} << 32;
        Chip.OutBuffer = buffer.data();
        Chip.OutPos = 0;
        Chip.Render();
        while (Chip.BufferFull) {
            ASSERT_EQ(Chip.OutPos, 86);
            ASSERT_LT(Chip.RenderDone, steps);
            cut.insert(cut.end(), buffer.begin(), buffer.end());
            Chip.BufferFull = false;
            Chip.OutPos = 0;
            Chip.Render();
        }
        cut.insert(cut.end(), buffer.begin(), buffer.begin() + Chip.OutPos);
        EXPECT_EQ(Chip.RenderBudget >> 32, 0u);
        EXPECT_EQ(Chip.RenderDone, 0u);
    }
    EXPECT_EQ(cut, whole);
}

TEST_P(BothRenderers, ABufferThatFillsOnTheLastStepSpendsTheBudget) {
    ToneOnA(Chip, 50);
    // Find how many values the grant writes, then give exactly that much room.
    const YmChipState start = Chip;
    const uint32_t steps = GetParam() ? 1000 : 300;
    const size_t values = Render(steps).size();
    Chip = start;
    const auto again = Render(steps, static_cast<uint32_t>(values));
    EXPECT_EQ(again.size(), values);
    EXPECT_EQ(Chip.BufferFull, 0);
    EXPECT_EQ(Chip.RenderBudget >> 32, 0u);
    EXPECT_EQ(Chip.RenderDone, 0u);
}

TEST_P(BothRenderers, CallsAgainstThePreconditionsWriteNothing) {
    ToneOnA(Chip, 3);
    int16_t buffer[4] = {111, 111, 111, 111};
    Chip.OutBuffer = buffer;
    Chip.OutLimit = 4;
    Chip.OutPos = 4;
    Chip.RenderBudget = uint64_t{100} << 32;
    Chip.Render();
    EXPECT_EQ(Chip.OutPos, 4);
    EXPECT_EQ(Chip.RenderDone, 0u);
    Chip.OutPos = 0;
    Chip.RenderBudget = 0;  // nothing owed
    Chip.Render();
    EXPECT_EQ(Chip.OutPos, 0);
    for (int16_t x : buffer) EXPECT_EQ(x, 111);
    Chip.OutBuffer = h_.block.data();
    Chip.OutLimit = 32640;
}

TEST_P(BothRenderers, TheFractionOfTheBudgetIsLeftAlone) {
    Chip.RenderBudget = (uint64_t{10} << 32) | 0x12345678u;
    Chip.OutPos = 0;
    Chip.Render();
    EXPECT_EQ(Chip.RenderBudget, 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(Modes, BothRenderers, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Oversampled" : "Direct"; });

// ---- Transcriptions of the chip's rules, one step at a time --------------------------------

// The oversampled renderer as the render contract states it: step, mix, count, every tick.
void ReferenceHq(YmChipState& Chip) {
    const VolumeTableSet& t = Chip.Tables->Published();
    const uint32_t budget = static_cast<uint32_t>(Chip.RenderBudget >> 32);
    for (;;) {
        Chip.StepChip();
        MixStereo(Chip, t);
        Chip.RenderDone++;
        Chip.MixCount++;
        if (Chip.MixCount >= (Chip.TicksDue >> 16)) {
            Chip.TicksDue += Chip.TickStep;
            Chip.TicksDue -= Chip.MixCount << 16;
            Chip.OutBuffer[Chip.OutPos] =
                static_cast<int16_t>(Chip.SumLeft / int32_t(Chip.MixCount));
            Chip.OutBuffer[Chip.OutPos + 1] =
                static_cast<int16_t>(Chip.SumRight / int32_t(Chip.MixCount));
            Chip.OutPos += 2;
            Chip.SumLeft = Chip.SumRight = 0;
            Chip.MixCount = 0;
            if (Chip.OutPos == Chip.OutLimit) {
                if (Chip.RenderDone < budget) {
                    Chip.BufferFull = true;
                } else {
                    Chip.RenderBudget &= 0xFFFFFFFFu;
                    Chip.RenderDone = 0;
                }
                return;
            }
        }
        if (Chip.RenderDone < budget) continue;
        Chip.RenderBudget &= 0xFFFFFFFFu;
        Chip.RenderDone = 0;
        return;
    }
}

// One envelope step as the shape table states it.
void ReferenceEnvelopeStep(YmChipState& Chip) {
    int16_t& level = Chip.EnvLevel;
    uint8_t& running = Chip.EnvRunning;
    switch (Chip.Regs.r[13] & 15) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 9:
            if (running && --level == 0) running = 0;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 15:
            if (running && ++level == 32) {
                running = 0;
                level = 0;
            }
            break;
        case 8:
            level = (level - 1) & 31;
            break;
        case 12:
            level = (level + 1) & 31;
            break;
        case 10:
            if (running) {
                if (--level == -1) {
                    running = 0;
                    level = 0;
                }
            } else if (++level == 32) {
                running = 1;
                level = 31;
            }
            break;
        case 11:
            if (running && --level == -1) {
                running = 0;
                level = 31;
            }
            break;
        case 13:
            if (running && ++level == 32) {
                running = 0;
                level = 31;
            }
            break;
        case 14:
            if (running) {
                if (++level == 32) {
                    running = 0;
                    level = 31;
                }
            } else if (--level == -1) {
                running = 1;
                level = 0;
            }
            break;
    }
}

// StepChipFast as its five steps state it: a division per tone, a loop of single envelope steps.
void ReferenceStepChipFast(YmChipState& Chip) {
    for (int v = 0; v < 3; ++v) {
        Chip.ToneCount[v] += Chip.TickStep;
        uint32_t p = Chip.Regs.tone_period(v);
        if (p == 0) p = 1;
        const uint32_t w = Chip.ToneCount[v] >> 16;
        if (w >= p) {
            if ((w / p) % 2 == 1) Chip.ToneOut[v] ^= 1;
            Chip.ToneCount[v] = ((w % p) << 16) | (Chip.ToneCount[v] & 0xFFFF);
        }
    }
    Chip.NoiseCount += Chip.TickStep;
    uint32_t np = 2 * Chip.Regs.noise_period();
    if (np == 0) np = 2;
    const uint32_t nw = Chip.NoiseCount >> 16;
    if (nw >= np) {
        Chip.NoiseCount = ((nw % np) << 16) | (Chip.NoiseCount & 0xFFFF);
        Chip.DrawNoise();
    }
    uint32_t ep = Chip.Regs.envelope_period();
    if (ep == 0) ep = 1;
    if ((Chip.EnvCount >> 32) == 0) Chip.EnvCount += uint64_t{ep} << 32;
    while (ep <= (Chip.EnvCount >> 32)) {
        Chip.EnvCount -= uint64_t{ep} << 32;
        ReferenceEnvelopeStep(Chip);
    }
    Chip.EnvCount += uint64_t{Chip.TickStep} << 16;
}

void ReferenceDirect(YmChipState& Chip) {
    const VolumeTableSet& t = Chip.Tables->Published();
    const uint32_t budget = static_cast<uint32_t>(Chip.RenderBudget >> 32);
    for (;;) {
        ReferenceStepChipFast(Chip);
        const StereoMix mix = CurrentMix(Chip, t);
        Chip.OutBuffer[Chip.OutPos] = static_cast<int16_t>(mix.left);
        Chip.OutBuffer[Chip.OutPos + 1] = static_cast<int16_t>(mix.right);
        Chip.OutPos += 2;
        Chip.RenderDone++;
        if (Chip.OutPos == Chip.OutLimit || Chip.RenderDone >= budget) {
            if (Chip.OutPos == Chip.OutLimit && Chip.RenderDone < budget) {
                Chip.BufferFull = true;
            } else {
                Chip.RenderBudget &= 0xFFFFFFFFu;
                Chip.RenderDone = 0;
            }
            return;
        }
    }
}

// A changing, busy register set: short and long periods, noise, every envelope shape, volumes
// with bit 4 set, register writes between frames as a song makes them.
void WriteRandomFrame(YmChipState& Chip, uint32_t& seed) {
    auto next = [&seed](uint32_t mod) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % mod;
    };
    for (int v = 0; v < 3; ++v) {
        const uint32_t kind = next(4);
        const uint32_t period = kind == 0 ? next(4) : kind == 1 ? next(40) : next(4096);
        Chip.Regs.r[2 * v] = period & 0xFF;
        Chip.Regs.r[2 * v + 1] = (period >> 8) & 0x0F;
        Chip.SetVolume(v, static_cast<uint8_t>(next(32)));
    }
    Chip.Regs.r[6] = static_cast<uint8_t>(next(32));
    Chip.SetMixer(static_cast<uint8_t>(next(64)));
    const uint32_t envPeriod = next(3) == 0 ? next(3) : next(12);
    Chip.Regs.r[11] = envPeriod & 0xFF;
    Chip.Regs.r[12] = 0;
    if (next(3) == 0) Chip.SetEnvelopeShape(static_cast<uint8_t>(next(16)));
}

TEST_P(BothRenderers, MatchesTheRulesStepByStepOnABusyChangingSong) {
    const bool hq = GetParam();
    uint32_t seed = 12345;
    std::vector<int16_t> fast(32640), slow(32640);
    for (int frame = 0; frame < 300; ++frame) {
        WriteRandomFrame(Chip, seed);
        const uint32_t steps = 1 + (seed >> 8) % (hq ? 6000 : 1000);
        Chip.RenderBudget = (Chip.RenderBudget & 0xFFFFFFFFu) | (uint64_t{steps} << 32);
        Chip.OutPos = 0;
        Chip.OutBuffer = slow.data();
        const YmChipState start = Chip;
        if (hq)
            ReferenceHq(Chip);
        else
            ReferenceDirect(Chip);
        const YmChipState expected = Chip;
        Chip = start;
        Chip.OutBuffer = fast.data();
        Chip.Render();
        ASSERT_EQ(Chip.OutPos, expected.OutPos) << "frame " << frame;
        for (int i = 0; i < Chip.OutPos; ++i)
            ASSERT_EQ(fast[i], slow[i]) << "frame " << frame << " value " << i;
        ASSERT_EQ(Chip.BufferFull, expected.BufferFull);
        ASSERT_TRUE(SameGenerators(Chip, expected)) << "frame " << frame;
        ASSERT_EQ(Chip.SumLeft, expected.SumLeft);
        ASSERT_EQ(Chip.RenderDone, expected.RenderDone);
        ASSERT_EQ(Chip.RenderBudget, expected.RenderBudget);
        if (Chip.BufferFull) Chip.BufferFull = false;  // next grant starts clean
        Chip.RenderBudget &= 0xFFFFFFFFu;
        Chip.RenderDone = 0;
    }
    Chip.OutBuffer = h_.block.data();
}

// The oversampled renderer takes a call whose generators change about once a sample or more one
// sample at a time, through masks of the sample's ticks; how many ticks a sample spans (a mask of
// one byte, two, or up to 63 ticks; tones that toggle more than once in a sample) changes that
// path. So the busy changing register set at other sample lengths too - 8000, 11025, 22050 and
// 96000 Hz at 2 MHz - rendered into buffers that fill anywhere.
TEST_F(RenderTest, OversampledMatchesTheRulesStepByStepAtEverySampleLength) {
    for (const uint32_t tickStep : {2048000u, 1486077u, 743038u, 170667u}) {
        const std::string where = "tick step " + std::to_string(tickStep);
        Chip.TickStep = tickStep;
        uint32_t seed = tickStep;
        std::vector<int16_t> slow(32640);
        for (int frame = 0; frame < 150; ++frame) {
            WriteRandomFrame(Chip, seed);
            const uint32_t steps = 1 + (seed >> 8) % 6000;
            const YmChipState start = Chip;
            Chip.RenderBudget = (Chip.RenderBudget & 0xFFFFFFFFu) | (uint64_t{steps} << 32);
            Chip.OutBuffer = slow.data();
            Chip.OutLimit = 32640;
            Chip.OutPos = 0;
            ReferenceHq(Chip);
            const YmChipState expected = Chip;
            Chip = start;
            const std::vector<int16_t> fast = Render(steps, 2 * (1 + (seed >> 4) % 300));
            ASSERT_EQ(fast, std::vector<int16_t>(slow.begin(), slow.begin() + expected.OutPos))
                << where << " frame " << frame;
            ASSERT_TRUE(SameGenerators(Chip, expected)) << where << " frame " << frame;
            ASSERT_EQ(Chip.SumLeft, expected.SumLeft) << where;
            ASSERT_EQ(Chip.SumRight, expected.SumRight) << where;
            ASSERT_EQ(Chip.RenderBudget, expected.RenderBudget) << where;
            ASSERT_EQ(Chip.RenderDone, 0u) << where;
        }
    }
}

// Writes inside a grant (ChipEvent) against the same writes made between render calls: on the
// busy changing register set, a grant with volume writes and envelope restarts anywhere in it
// (also on its first and last step), rendered whole into buffers that fill anywhere, equals the
// step-by-step renderer run up to each write, the write made, and on. A write at the grant's
// end stays pending.
TEST_P(BothRenderers, WritesInsideAGrantEqualWritesBetweenCalls) {
    const bool hq = GetParam();
    uint32_t seed = 4242;
    auto next = [&seed](uint32_t mod) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % mod;
    };
    std::vector<int16_t> buffer(32640);
    for (int frame = 0; frame < 200; ++frame) {
        WriteRandomFrame(Chip, seed);
        const uint32_t steps = 1 + next(hq ? 6000 : 1000);
        std::vector<ChipEvent> events(next(12));
        for (ChipEvent& e : events) {
            e.at = next(4) == 0 ? (next(2) ? 0 : steps) : next(steps + 1);
            e.voice = static_cast<uint8_t>(next(3));
            e.restart = next(4) == 0 ? 1 : 0;
            e.value = static_cast<uint8_t>(e.restart ? next(16) : next(32));
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const ChipEvent& a, const ChipEvent& b) { return a.at < b.at; });
        const std::string where = "frame " + std::to_string(frame);
        const YmChipState start = Chip;

        // Step by step, the writes between calls.
        std::vector<int16_t> expected;
        uint32_t made = 0;
        auto grant = [&](uint32_t n) {
            if (n == 0) return;
            Chip.RenderBudget = uint64_t{n} << 32;
            Chip.RenderDone = 0;
            Chip.OutBuffer = buffer.data();
            Chip.OutLimit = 32640;
            Chip.OutPos = 0;
            if (hq)
                ReferenceHq(Chip);
            else
                ReferenceDirect(Chip);
            expected.insert(expected.end(), buffer.begin(), buffer.begin() + Chip.OutPos);
        };
        size_t pending = 0;
        for (const ChipEvent& e : events) {
            if (e.at >= steps) {
                ++pending;
                continue;
            }
            grant(e.at - made);
            made = e.at;
            Chip.Apply(e);
        }
        grant(steps - made);
        const YmChipState reference = Chip;

        // The writes inside one grant, the buffer filling anywhere.
        Chip = start;
        Chip.Events = events.data();
        Chip.EventCount = static_cast<uint32_t>(events.size());
        Chip.EventsDone = 0;
        Chip.EventWrites = EventWritesOf(events.data(), events.data() + events.size());
        const std::vector<int16_t> got = Render(steps, 2 * (1 + next(400)));
        ASSERT_EQ(got, expected) << where;
        ASSERT_EQ(Chip.EventsDone, events.size() - pending) << where;
        ASSERT_TRUE(SameGenerators(Chip, reference)) << where;
        ASSERT_EQ(Chip.SumLeft, reference.SumLeft) << where;
        ASSERT_EQ(Chip.SumRight, reference.SumRight) << where;
        for (int r = 8; r <= 13; ++r)
            ASSERT_EQ(Chip.Regs.r[r], reference.Regs.r[r]) << where << " R" << r;
        Chip.Events = nullptr;
        Chip.EventCount = Chip.EventsDone = 0;
    }
    Chip.OutBuffer = h_.block.data();
    Chip.OutLimit = 32640;
}

}  // namespace

namespace {

// Skipping against rendering: on the busy changing register set, n samples rendered into a
// buffer of n pairs and n samples skipped end at the same step of the same call, with the same
// budget, sample clock and generators, also when a budget ends inside a sample, a buffer fills
// with steps still owed, or the clock changed between two skips.
TEST_P(BothRenderers, SkippingEndsWhereRenderingEnds) {
    const bool hq = GetParam();
    uint32_t seed = 777;
    std::vector<int16_t> out(32640);
    YmChipState skipped = Chip;
    auto next = [&seed](uint32_t mod) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % mod;
    };
    for (int target = 0; target < 300; ++target) {
        if (target % 23 == 7) {
            // Now and then a whole number of ticks per sample, where sample ends and budget
            // ends fall on the same tick far more often.
            h_.SetClock(target % 2 ? 1773400 : 2000000);
            if (target % 3 == 0) Chip.TicksDue = Chip.TickStep = (hq ? 5 : 3) << 16;
            skipped.TickStep = Chip.TickStep;
            skipped.TicksDue = Chip.TicksDue;
        }
        const uint32_t samples = 1 + next(target % 5 == 0 ? 16000 : 700);
        Chip.OutLimit = 2 * samples;
        ASSERT_EQ(skipped.Oversampled, hq);
        skipped.BeginSkip(samples);
        skipped.OutLimit = 2;
        Chip.OutPos = skipped.OutPos = 0;
        Chip.OutBuffer = out.data();
        skipped.OutBuffer = out.data();
        const std::string where = "target " + std::to_string(target);
        for (int call = 0;; ++call) {
            if (!Chip.BufferFull && (Chip.RenderBudget >> 32) == 0) {
                // A new frame: registers written (after the skipped steps are settled, as a frame
                // player does) and a grant of steps.
                skipped.Settle();
                uint32_t sameSeed = seed;
                WriteRandomFrame(Chip, seed);
                WriteRandomFrame(skipped, sameSeed);
                const uint32_t steps = 1 + next(hq ? 9000 : 1500);
                for (YmChipState* c : {&Chip, &skipped})
                    c->RenderBudget = (c->RenderBudget & 0xFFFFFFFFu) | (uint64_t{steps} << 32);
            }
            Chip.BufferFull = skipped.BufferFull = false;
            Chip.Render();
            skipped.Render();
            ASSERT_EQ(skipped.RenderDone, Chip.RenderDone) << where << " call " << call;
            ASSERT_EQ(skipped.RenderBudget, Chip.RenderBudget) << where << " call " << call;
            ASSERT_EQ(skipped.BufferFull, Chip.BufferFull) << where << " call " << call;
            const bool full = Chip.OutPos >= Chip.OutLimit;
            ASSERT_EQ(skipped.OutPos >= skipped.OutLimit, full) << where << " call " << call;
            if (full) break;
        }
        ASSERT_EQ(skipped.EndSkip(), samples) << where;
        ASSERT_TRUE(SameGenerators(skipped, Chip)) << where;
    }
    Chip.OutBuffer = h_.block.data();
    Chip.OutLimit = 32640;
}

// The noise generator's jump: n draws at once leave the state where n single draws do.
TEST(NoiseDraws, JumpEqualsSingleDraws) {
    for (uint32_t n : {0u, 1u, 2u, 3u, 17u, 1000u, 65537u}) {
        uint32_t stepped = 0xDEADBEEF, jumped = 0xDEADBEEF;
        uint16_t last = 7;
        for (uint32_t i = 0; i < n; ++i) last = NoiseDraw(stepped);
        EXPECT_EQ(NoiseDraws(jumped, n, 7), last) << n;
        EXPECT_EQ(jumped, stepped) << n;
    }
}

}  // namespace
