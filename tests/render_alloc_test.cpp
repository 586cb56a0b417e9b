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
    for (uint8_t quality : {1, 0}) {
        engine.SetQuality(quality);
        engine.Rewind();
        engine.Chip.Regs.r[0] = 200;
        engine.Chip.Regs.r[2] = 3;
        engine.Chip.Regs.r[6] = 9;
        engine.Chip.Regs.r[11] = 2;
        engine.Chip.SetMixer(0b010000);
        engine.Chip.SetVolumeA(12);
        engine.Chip.SetVolumeB(0x10);
        engine.Chip.SetEnvelopeShape(14);
        const uint32_t perFrame =
            quality ? engine.sequencer.TicksPerFrame : engine.sequencer.SamplesPerFrame;
        const std::size_t before = plinkbox::testing::AllocationCount();
        engine.Chip.OutPos = 0;
        for (int frame = 0; frame < 500; ++frame) {
            if (frame % 50 == 0) engine.SetVolume(static_cast<uint8_t>(255 - frame / 4));
            if (frame % 70 == 0) engine.SetStereoMode(static_cast<uint8_t>(frame % 7));
            engine.Chip.RenderBudget = uint64_t{perFrame} << 32;
            engine.Chip.Render();
            while (engine.Chip.BufferFull) {
                engine.Chip.BufferFull = false;
                engine.Chip.OutPos = 0;
                engine.Chip.Render();
            }
        }
        EXPECT_EQ(plinkbox::testing::AllocationCount(), before) << "quality " << int(quality);
        EXPECT_GT(engine.Chip.OutPos, 0);
    }
}
