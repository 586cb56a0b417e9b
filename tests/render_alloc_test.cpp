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
        Chip.Regs.r[0] = 200;
        Chip.Regs.r[2] = 3;
        Chip.Regs.r[6] = 9;
        Chip.Regs.r[11] = 2;
        SetMixer(0b010000);
        SetVolumeA(12);
        SetVolumeB(0x10);
        SetEnvelopeShape(14);
        const uint32_t perFrame = quality ? engine.TicksPerFrame : engine.SamplesPerFrame;
        const std::size_t before = plinkbox::testing::AllocationCount();
        Chip.OutPos = 0;
        for (int frame = 0; frame < 500; ++frame) {
            if (frame % 50 == 0) engine.SetVolume(static_cast<uint8_t>(255 - frame / 4));
            if (frame % 70 == 0) engine.SetStereoMode(static_cast<uint8_t>(frame % 7));
            Chip.RenderBudget = uint64_t{perFrame} << 32;
            Chip.RenderProc();
            while (Chip.BufferFull) {
                Chip.BufferFull = 0;
                Chip.OutPos = 0;
                Chip.RenderProc();
            }
        }
        EXPECT_EQ(plinkbox::testing::AllocationCount(), before) << "quality " << int(quality);
        EXPECT_GT(Chip.OutPos, 0);
    }
}
