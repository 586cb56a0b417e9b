// The two effect slots of "YM5!"/"YM6!" playback: timer events between frames, and slices of
// output that end at each event or frame boundary - one pass at a time (StepEffects,
// RenderSlice), or a frame's passes planned at once, their events handed to the renderer as
// writes at their steps (PlanEffectPasses).
//
// Times count render steps (chip ticks when oversampling, output samples when not) as doubles,
// so that timer and frame periods that are not whole numbers of steps keep their exact rates;
// the renderer gets whole steps through the 32.32 NextSlice, and the fraction of a step is
// carried from slice to slice in RenderBudget.
#include <cmath>

#include "sequencer/frame_player.h"

namespace plinkbox {

namespace {

// The register write of a slot's event, and the slot's state moved past it. Returns false when
// the event writes nothing.
[[gnu::always_inline]] inline bool TakeEventWrite(FramePlayer& e, int slot, ChipEvent& write) {
    const uint8_t voice = e.EffectVoice[slot];
    write = {0, static_cast<uint8_t>((voice - 1) & 3), 0, 0};
    switch (e.EffectKind[slot]) {
        case 0:  // SID voice: the level and 0 in turn
            e.SidLevel[slot] = e.SidLevel[slot] == 0 ? e.EffectValue[slot] : 0;
            write.value = e.SidLevel[slot] & 0x0F;
            return true;
        case 1: {  // DigiDrum: the next sample
            const uint32_t drum = e.EffectValue[slot];
            if (drum >= e.Drums.size() || e.Drums[drum].DrumSize <= 0 ||
                e.DrumPos[slot] < 0 || e.DrumPos[slot] >= e.Drums[drum].DrumSize) {
                // No such drum, or nothing left of it: the slot ends where a drum that runs out
                // would, without storing anything.
                e.EffectVoice[slot] = 0;
                return false;
            }
            const DrumEntry& d = e.Drums[drum];
            write.value = d.DrumData[e.DrumPos[slot]] & 0x0F;
            if (++e.DrumPos[slot] >= d.DrumSize) e.EffectVoice[slot] = 0;  // the last level stays
            return true;
        }
        case 2:  // Sinus SID: the next of eight levels of the row
            write.value = e.SinusTable[e.EffectValue[slot] & 0x0F][e.SinusStep[slot] & 7];
            e.SinusStep[slot] = (e.SinusStep[slot] + 1) % 8;
            return true;
        default:  // Sync Buzzer: restart the envelope with the slot's shape
            write.value = e.EffectValue[slot] & 0x0F;
            write.restart = 1;
            return true;
    }
}

// One pass of the effect clock: the due events fire (through `fire`, with the slot), and the
// next slice runs to the nearest event or frame boundary.
// A non-negative length in render steps as the 32.32 NextSlice: x * 2^32 rounded to nearest,
// ties to even, as nearbyint rounds it. The scaling is exact, and for x * 2^32 below 2^53 (any
// slice, at most a frame or a timer period long) so are the truncation and the remainder.
inline uint64_t SliceOf(double steps) {
    const double scaled = steps * 4294967296.0;
    if (!(scaled < 9007199254740992.0)) return static_cast<uint64_t>(std::nearbyint(scaled));
    int64_t whole = static_cast<int64_t>(scaled);  // signed: one conversion instruction
    const double rest = scaled - static_cast<double>(whole);
    if (rest > 0.5 || (rest == 0.5 && (whole & 1))) ++whole;
    return static_cast<uint64_t>(whole);
}

template <class Fire>
[[gnu::always_inline]] inline void StepEffectClock(FramePlayer& e, double framePeriod, Fire&& fire) {
    const double frameLeft = framePeriod - e.FrameClock;
    double untilEvent[2] = {frameLeft, frameLeft};
    for (int slot = 0; slot < 2; ++slot) {
        // The voice test comes before the event: a slot that its own event ends (a drum that
        // runs out) still counts its next event time in this pass.
        if (e.EffectVoice[slot] == 0) continue;
        if (e.EffectTimer[slot] == 0.0) fire(slot);
        untilEvent[slot] = e.EffectPeriod[slot] - e.EffectTimer[slot];
    }
    double step = untilEvent[0];
    if (untilEvent[1] < step) step = untilEvent[1];
    if (frameLeft < step) step = frameLeft;
    if (!(step > 0.0)) step = 0.0;  // never a negative length (or a NaN) into the integer budget
    e.NextSlice = SliceOf(step);
    for (int slot = 0; slot < 2; ++slot) {
        if (e.EffectVoice[slot] == 0) continue;
        e.EffectTimer[slot] += step;
        if (e.EffectTimer[slot] >= e.EffectPeriod[slot]) e.EffectTimer[slot] = 0.0;
    }
    e.FrameClock += step;
}

}  // namespace

void FillSinusTable(uint8_t table[16][8]) {
    // Row r is an eight-step sine cycle between 0 and r, rounded to nearest with ties to even
    // in double precision: row 15 is 8, 13, 15, 13, 8, 2, 0, 2.
    constexpr double kTwoPi = 6.283185307179586;
    for (int row = 0; row < 16; ++row) {
        for (int step = 0; step < 8; ++step) {
            const double level = row * (1.0 + std::sin(kTwoPi * step / 8.0)) / 2.0;
            table[row][step] = static_cast<uint8_t>(std::nearbyint(level));
        }
    }
}

void StepEffects(FramePlayer& e, YmChip& chip) {
    StepEffectClock(e, e.FramePeriod(), [&](int slot) {
        ChipEvent write;
        if (TakeEventWrite(e, slot, write)) chip.Apply(write);
    });
}

namespace {

// A slot as the planned passes run it: TakeEventWrite on local copies, with the slot's drum
// looked up once (a drum number never changes between two frames).
struct SlotRun {
    uint8_t voice;
    uint8_t kind;
    uint8_t value;
    uint8_t sidLevel;
    int32_t drumPos;
    int32_t sinusStep;
    const uint8_t* drum;
    int32_t drumSize;  // 0: no such drum

    SlotRun(const FramePlayer& e, int slot)
        : voice(e.EffectVoice[slot]), kind(e.EffectKind[slot]), value(e.EffectValue[slot]),
          sidLevel(e.SidLevel[slot]), drumPos(e.DrumPos[slot]), sinusStep(e.SinusStep[slot]),
          drum(nullptr), drumSize(0) {
        if (kind == 1 && value < e.Drums.size() && e.Drums[value].DrumSize > 0) {
            drum = e.Drums[value].DrumData;
            drumSize = e.Drums[value].DrumSize;
        }
    }

    void Store(FramePlayer& e, int slot) const {
        e.EffectVoice[slot] = voice;
        e.SidLevel[slot] = sidLevel;
        e.DrumPos[slot] = drumPos;
        e.SinusStep[slot] = sinusStep;
    }

    // As TakeEventWrite.
    bool Take(const FramePlayer& e, ChipEvent& write) {
        write.voice = static_cast<uint8_t>((voice - 1) & 3);
        write.restart = 0;
        switch (kind) {
            case 0:
                sidLevel = sidLevel == 0 ? value : 0;
                write.value = sidLevel & 0x0F;
                return true;
            case 1:
                if (drumPos < 0 || drumPos >= drumSize) {
                    voice = 0;
                    return false;
                }
                write.value = drum[drumPos] & 0x0F;
                if (++drumPos >= drumSize) voice = 0;
                return true;
            case 2:
                write.value = e.SinusTable[value & 0x0F][sinusStep & 7];
                sinusStep = (sinusStep + 1) % 8;
                return true;
            default:
                write.value = value & 0x0F;
                write.restart = 1;
                return true;
        }
    }
};

}  // namespace

uint32_t PlanEffectPasses(FramePlayer& e, uint32_t fraction, uint32_t maxPasses) {
    // StepEffectClock pass after pass, its running values kept in locals (the same operations
    // in the same order, so the same results); the events go into the plan.
    EffectPlan& plan = e.Plan;
    const double framePeriod = e.FramePeriod();
    const double period[2] = {e.EffectPeriod[0], e.EffectPeriod[1]};
    double timer[2] = {e.EffectTimer[0], e.EffectTimer[1]};
    double frameClock = e.FrameClock;
    SlotRun slot[2] = {SlotRun(e, 0), SlotRun(e, 1)};
    // A slot's voice and kind stay as they are through the plan (a drum that ends only stops).
    plan.writes = 0;
    for (const SlotRun& run : slot) {
        if (run.voice == 0) continue;
        plan.writes |= run.kind == 3 ? kEventRestart : static_cast<uint8_t>(1u << ((run.voice - 1) & 3));
    }
    uint64_t slice = e.NextSlice;
    uint64_t steps = fraction;  // 32.32: the budget's fraction, then every slice added
    uint32_t passes = 0;
    uint32_t events = 0;
    auto fire = [&](int s) {
        ChipEvent& write = plan.event[events];
        write.at = static_cast<uint32_t>(steps >> 32);
        if (slot[s].Take(e, write)) ++events;
    };
    do {
        const double frameLeft = framePeriod - frameClock;
        double untilEvent0 = frameLeft;
        double untilEvent1 = frameLeft;
        if (slot[0].voice != 0) {
            if (timer[0] == 0.0) fire(0);
            untilEvent0 = period[0] - timer[0];
        }
        if (slot[1].voice != 0) {
            if (timer[1] == 0.0) fire(1);
            untilEvent1 = period[1] - timer[1];
        }
        double step = untilEvent0;
        if (untilEvent1 < step) step = untilEvent1;
        if (frameLeft < step) step = frameLeft;
        if (!(step > 0.0)) step = 0.0;
        slice = SliceOf(step);
        for (int s = 0; s < 2; ++s) {
            if (slot[s].voice == 0) continue;
            timer[s] += step;
            if (timer[s] >= period[s]) timer[s] = 0.0;
        }
        frameClock += step;
        steps += slice;
        plan.end[passes++] = steps;
    } while (passes < maxPasses && frameClock < framePeriod);
    slot[0].Store(e, 0);
    slot[1].Store(e, 1);
    e.EffectTimer[0] = timer[0];
    e.EffectTimer[1] = timer[1];
    e.FrameClock = frameClock;
    e.NextSlice = slice;
    plan.passes = passes;
    plan.events = events;
    return passes;
}

void ReplayEffectPasses(FramePlayer& e, uint32_t passes) {
    const double framePeriod = e.FramePeriod();
    for (uint32_t k = 0; k < passes; ++k) {
        StepEffectClock(e, framePeriod, [&](int slot) {
            ChipEvent write;
            TakeEventWrite(e, slot, write);
        });
    }
}

void RenderSlice(FramePlayer& e, YmChip& chip) {
    if (chip.BufferFull) {
        // Finish the slice a full block cut, with the budget it kept.
        chip.BufferFull = 0;
        chip.Render();
        return;
    }
    chip.RenderBudget += e.NextSlice;
    if ((chip.RenderBudget >> 32) == 0) return;  // less than a step owed: wait for the next slice
    chip.Render();
}

}  // namespace plinkbox
