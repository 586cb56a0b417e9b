// The planned effect passes of "YM5!"/"YM6!" playback against the fill loop they replace: one
// pass of the effect clock after another, each firing its events into the chip (StepEffects)
// and rendering its own slice (RenderSlice). Whole renders must be equal byte for byte, at
// block sizes that cut the planned grants anywhere, in both modes and at several rates.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/fpu_environment.h"
#include "sequencer/frame_common.h"
#include "sequencer/sequencer.h"
#include "tests/support/render_lock.h"
#include "tests/support/sequencer_harness.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

template <void (*Decode)(Sequencer&, YmChip&)>
void FillPassByPass(Sequencer& sequencer, YmChip& chip) {
    if (!BeginFill(sequencer, chip, RenderSlice)) return;
    const double framePeriod = sequencer.FramePeriod(chip.Oversampled());
    for (;;) {
        if (sequencer.FrameClock >= framePeriod) {
            sequencer.FrameClock -= framePeriod;
            Decode(sequencer, chip);
        }
        StepEffects(sequencer, chip);
        RenderSlice(sequencer, chip);
        if (!chip.Cut() && ReachedSongEnd(sequencer)) return;
        WrapToLoop(sequencer);
        if (sequencer.Finished || chip.OutputFull()) return;
    }
}

struct PlanCase {
    const char* song;
    uint8_t rateCode;
    bool oversampled;
    uint32_t blockValues;  // even: whole pairs
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.song << " rate code " << int(c.rateCode)
        << (c.oversampled ? " oversampled " : " direct ") << c.blockValues / 2 << "-pair blocks";
}

std::vector<int16_t> Render(const PlanCase& c, bool passByPass, size_t values) {
    SequencerHarness h;
    const uint32_t rate = c.rateCode == 0 ? 11025 : c.rateCode == 1 ? 22050 : 44100;
    h.LoadArchive(LockSongArchive(c.song), c.oversampled, rate);
    h.sequencer.Loop = true;
    // Block by block, as an engine's own fill runs (the effect clock in its FPU environment).
    const FpuEnvironment fpu;
    std::vector<int16_t> pcm;
    std::vector<int16_t> block(c.blockValues);
    while (pcm.size() < values && !h.sequencer.Finished) {
        h.chip.SetOutput(block.data(), c.blockValues);
        if (!passByPass) {
            Fill(h.sequencer, h.chip);
        } else if (h.sequencer.Version == YmVersion::Ym5) {
            FillPassByPass<DecodeFrameYm5>(h.sequencer, h.chip);
        } else {
            FillPassByPass<DecodeFrameYm6>(h.sequencer, h.chip);
        }
        if (h.chip.Written() == 0) break;
        pcm.insert(pcm.end(), block.begin(), block.begin() + h.chip.Written());
    }
    pcm.resize(std::min(pcm.size(), values));
    return pcm;
}

class EffectPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(EffectPlan, RendersWhatPassAfterPassRenders) {
    const PlanCase& c = GetParam();
    const size_t values = 2 * 22050 * 10;  // ten seconds at 22050 Hz, the songs looping
    const std::vector<int16_t> planned = Render(c, false, values);
    const std::vector<int16_t> reference = Render(c, true, values);
    ASSERT_EQ(planned.size(), values);
    ASSERT_EQ(reference.size(), values);
    for (size_t i = 0; i < values; ++i) ASSERT_EQ(planned[i], reference[i]) << "value " << i;
}

// The planned passes turn slice lengths into 32.32 steps with SliceOf; StepEffects with the
// plain nearbyint. Both must agree on every length a slice can have (0 up to far beyond a frame
// or timer period): a dense sweep of random lengths at every scale, the exact halves that round
// to even, and the neighbours of the bounds where SliceOf changes method.
TEST(SliceOf, RoundsAsNearbyint) {
    auto plain = [](double steps) {
        return static_cast<uint64_t>(std::nearbyint(steps * 4294967296.0));
    };
    std::mt19937_64 random(11);
    for (int exponent = -40; exponent <= 30; ++exponent) {
        for (int k = 0; k < 20000; ++k) {
            const double steps =
                std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(random), exponent);
            ASSERT_EQ(SliceOf(steps), plain(steps)) << std::hexfloat << steps;
        }
    }
    for (int k = 0; k < 200000; ++k) {
        // (n + 1/2) / 2^32 for n below 2^52: a tie, rounded to the even neighbour.
        const uint64_t n = random() >> (12 + k % 40);
        const double steps = (static_cast<double>(n) + 0.5) / 4294967296.0;
        ASSERT_EQ(SliceOf(steps), plain(steps)) << std::hexfloat << steps;
    }
    for (const double bound : {0.0, 0x1p20, 0x1p21, 0x1p30}) {
        double below = bound, above = bound;
        for (int k = 0; k < 1000; ++k) {
            ASSERT_EQ(SliceOf(above), plain(above)) << std::hexfloat << above;
            above = std::nextafter(above, 0x1p31);
            if (below > 0.0) {
                ASSERT_EQ(SliceOf(below), plain(below)) << std::hexfloat << below;
                below = std::nextafter(below, 0.0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Songs, EffectPlan,
    ::testing::Values(PlanCase{"ym6-fx", 1, true, 74}, PlanCase{"ym6-fx", 1, false, 74},
                      PlanCase{"ym5-fx", 2, true, 2 * 997}, PlanCase{"ym5-fx", 0, false, 6},
                      PlanCase{"demo", 2, true, 2 * 5000}, PlanCase{"demo", 1, false, 2},
                      PlanCase{"ym6-frames", 0, true, 30}),
    [](const auto& info) {
        return Identifier(std::string(info.param.song) + "_rate" +
                          std::to_string(info.param.rateCode) +
                          (info.param.oversampled ? "_oversampled_" : "_direct_") +
                          std::to_string(info.param.blockValues / 2) + "pairs");
    });

}  // namespace
