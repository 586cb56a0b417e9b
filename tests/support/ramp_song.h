// A stand-in song for the streaming tests: a block source that writes a known ramp instead of
// rendering the chip, so every value that reaches the device can be checked by position.
//
// Value i of the song is RampValue(i); the song is e.sequencer.FrameCount values long and
// e.sequencer.CurrentFrame is the position of the next value (Rewind sets it to 0). With
// e.sequencer.Loop set it starts again at 0 after the last value; without, the fill that reaches
// the end sets e.sequencer.Finished. Like the song's own fill it fills the block from its start,
// up to its capacity.
#pragma once

#include <cstdint>
#include <thread>

#include "engine/ym_engine.h"

namespace plinkbox::testing {

inline int16_t RampValue(uint32_t i) {
    return static_cast<int16_t>(static_cast<uint16_t>(i * 7u + 1u));
}

// The threads the fills ran on, in order (the first few; nothing allocated while streaming).
struct FillLog {
    static constexpr int kKept = 8;
    std::thread::id threads[kKept];
    int fills = 0;
};
inline FillLog g_fillLog;

struct RampSource : BlockSource {
    uint32_t FillBlock(CYmEngine& e, int16_t* block, uint32_t capacity) override {
        if (g_fillLog.fills < FillLog::kKept)
            g_fillLog.threads[g_fillLog.fills] = std::this_thread::get_id();
        ++g_fillLog.fills;
        uint32_t written = 0;
        while (written < capacity) {
            if (e.sequencer.CurrentFrame >= e.sequencer.FrameCount) {
                if (!e.sequencer.Loop || e.sequencer.FrameCount == 0) {
                    e.sequencer.Finished = true;
                    break;
                }
                e.sequencer.CurrentFrame = 0;
            }
            block[written++] = RampValue(e.sequencer.CurrentFrame++);
        }
        return written;
    }
};
inline RampSource g_ramp;

// Installs a ramp of `values` values on `e` as a loaded song.
inline void InstallRamp(CYmEngine& e, uint32_t values, bool loop) {
    g_fillLog = FillLog{};
    e.sequencer.Version = YmVersion::Ym3;
    e.sequencer.FrameCount = values;
    e.sequencer.Loop = loop;
    e.SetBlockSource(&g_ramp);
    e.Loaded = true;
}

}  // namespace plinkbox::testing
