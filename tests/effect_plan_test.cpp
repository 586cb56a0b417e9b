// The planned effect passes of "YM5!"/"YM6!" playback against the fill loop they replace: one
// pass of the effect clock after another, each firing its events into the chip (StepEffects)
// and rendering its own slice (RenderSlice). Whole renders must be equal byte for byte, at
// block sizes that cut the planned grants anywhere, in both modes and at several rates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ym_engine.h"
#include "sequencer/frame_common.h"
#include "sequencer/frame_player.h"
#include "tests/support/render_lock.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

void WrapToLoop(FramePlayer& e) {
    if (e.Interleaved) {
        if (e.CurrentFrame == e.FrameCount) e.CurrentFrame = e.LoopFrame;
    } else if (e.CurrentFrame / 16 == e.FrameCount) {
        e.CurrentFrame = 16 * e.LoopFrame;
    }
}

template <void (*Decode)(FramePlayer&, YmChip&)>
void FillPassByPass(FramePlayer& e, YmChip& chip) {
    if (!BeginFill(e, chip, RenderSlice)) return;
    const double framePeriod = e.FramePeriod();
    for (;;) {
        if (e.FrameClock >= framePeriod) {
            e.FrameClock -= framePeriod;
            Decode(e, chip);
        }
        StepEffects(e, chip);
        RenderSlice(e, chip);
        if (!chip.BufferFull && ReachedSongEnd(e)) return;
        WrapToLoop(e);
        if (e.Finished || chip.OutPos >= chip.OutLimit) return;
    }
}

struct PlanCase {
    const char* song;
    uint8_t rateCode;
    bool oversampled;
    uint32_t blockValues;  // even: whole pairs
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.song << " rate code " << int(c.rateCode) << (c.oversampled ? " oversampled " : " direct ")
        << c.blockValues / 2 << "-pair blocks";
}

std::vector<int16_t> Render(const PlanCase& c, bool passByPass, size_t values) {
    CYmEngine engine;
    engine.SetSampleRate(c.rateCode);
    engine.SetQuality(c.oversampled ? 1 : 0);
    std::vector<int16_t> pcm;
    if (!engine.LoadMemory(LockSongArchive(c.song), "plan.lzh")) return pcm;
    engine.SetLoop(1);
    engine.StartOffline();
    if (passByPass) engine.Fill = engine.SongType == 2 ? FillPassByPass<DecodeFrameYm5> : FillPassByPass<DecodeFrameYm6>;
    engine.Chip.OutLimit = c.blockValues;
    while (pcm.size() < values) {
        const auto block = engine.RenderBlock();
        if (block.empty()) break;
        pcm.insert(pcm.end(), block.begin(), block.end());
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

INSTANTIATE_TEST_SUITE_P(
    Songs, EffectPlan,
    ::testing::Values(PlanCase{"ym6-fx", 1, true, 74}, PlanCase{"ym6-fx", 1, false, 74},
                      PlanCase{"ym5-fx", 2, true, 2 * 997}, PlanCase{"ym5-fx", 0, false, 6},
                      PlanCase{"demo", 2, true, 2 * 5000}, PlanCase{"demo", 1, false, 2},
                      PlanCase{"ym6-frames", 0, true, 30}),
    [](const auto& info) {
        std::string name = std::string(info.param.song) + "_rate" + std::to_string(info.param.rateCode) +
                           (info.param.oversampled ? "_oversampled_" : "_direct_") +
                           std::to_string(info.param.blockValues / 2) + "pairs";
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
