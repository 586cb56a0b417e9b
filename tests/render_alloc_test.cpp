// Rendering allocates nothing: many frames in both modes, with volume and placement changes
// between them, under a counting operator new.
#include <gtest/gtest.h>

#include "chip/ym_chip.h"
#include "chip/ym_render.h"
#include "engine/ym_engine.h"
#include "tests/support/counting_new.h"

using namespace plinkbox;

TEST(RenderAllocation, ManyFramesInBothModesAllocateNothing) {
    CYmEngine engine;
    engine.SetChipClock(2000000);
    // Quality 1 runs the oversampled renderer and 0 the direct one; each pass rewinds and writes
    // the same busy register set, so both modes render the same sounding chip.
    for (uint8_t quality : {1, 0}) {
        engine.SetQuality(quality);
        engine.Rewind();
        engine.Chip.Write(0, 200);
        engine.Chip.Write(2, 3);
        engine.Chip.Write(6, 9);
        engine.Chip.Write(11, 2);
        engine.Chip.Write(7, 0b010000);
        engine.Chip.Write(8, 12);
        engine.Chip.Write(9, 0x10);
        engine.Chip.Write(13, 14);
        // A grant counts render steps, which are chip ticks when oversampled and output samples
        // when direct, so one frame's grant is taken in that mode's unit.
        const uint32_t perFrame =
            quality ? engine.sequencer.TicksPerFrame : engine.sequencer.SamplesPerFrame;
        // The count is read after setup, so only allocations made while rendering and changing
        // settings are compared.
        const std::size_t before = plinkbox::testing::AllocationCount();
        engine.Chip.RestartOutput();
        for (int frame = 0; frame < 500; ++frame) {
            // Volume falls every 50 frames, e.g. frame 100 sets 255 - 25 = 230.
            if (frame % 50 == 0) engine.SetVolume(static_cast<uint8_t>(255 - frame / 4));
            if (frame % 70 == 0) engine.SetStereoMode(static_cast<uint8_t>(frame % 7));
            engine.Chip.GrantSteps(perFrame);
            // A full output buffer cuts the grant short; restarting the output and resuming
            // repeats until the frame's steps are spent.
            while (engine.Chip.Cut()) {
                engine.Chip.RestartOutput();
                engine.Chip.ResumeCut();
            }
        }
        EXPECT_EQ(plinkbox::testing::AllocationCount(), before) << "quality " << int(quality);
        // Some output must have been written, or an unchanged count would prove nothing.
        EXPECT_GT(engine.Chip.Written(), 0u);
    }
}
