// The two effect slots of "YM5!"/"YM6!" playback: timer events between frames, and slices of
// output that end at each event or frame boundary - one pass at a time (StepEffects,
// RenderSlice), or a frame's passes planned at once, their events handed to the renderer as
// writes at their steps (PlanEffectPasses).
//
// Times count render steps (chip ticks when oversampling, output samples when not) as doubles,
// so that timer and frame periods that are not whole numbers of steps keep their exact rates;
// the renderer gets whole steps through the 32.32 NextSlice, and the fraction of a step is
// carried from slice to slice in RenderBudget. Every bit of those doubles decides where an event
// falls, so they are computed as IEEE 754 defines it, each result rounded to 53 bits to nearest:
// the fill procedures run inside an FpuEnvironment (common/fpu_environment.h), whatever the
// calling program has done with its FPU. A frame gets at most FramePassBudget passes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "sequencer/effect_fields.h"
#include "sequencer/sequencer.h"

namespace plinkbox {

namespace {

// The register write of a slot's event, and the slot's state moved past it. Returns false when
// the event writes nothing.
[[gnu::always_inline]] inline bool TakeEventWrite(Sequencer& sequencer, int slot,
                                                  ChipEvent& write) {
    const uint8_t voice = sequencer.EffectVoice[slot];
    write = {0, static_cast<uint8_t>((voice - 1) & 3), 0, 0};
    switch (sequencer.SlotKind[slot]) {
        case EffectKind::SidVoice:  // the level and 0 in turn
            sequencer.SidLevel[slot] =
                sequencer.SidLevel[slot] == 0 ? sequencer.EffectValue[slot] : 0;
            write.value = sequencer.SidLevel[slot] & 0x0F;
            return true;
        case EffectKind::DigiDrum: {  // the next sample
            const uint32_t drum = sequencer.EffectValue[slot];
            if (drum >= sequencer.Drums.size() || sequencer.Drums[drum].DrumSize <= 0 ||
                sequencer.DrumPos[slot] < 0 ||
                sequencer.DrumPos[slot] >= sequencer.Drums[drum].DrumSize) {
                // No such drum, or nothing left of it: the slot ends where a drum that runs out
                // would, without storing anything.
                sequencer.EffectVoice[slot] = 0;
                return false;
            }
            const DrumEntry& d = sequencer.Drums[drum];
            write.value = d.DrumData[sequencer.DrumPos[slot]] & 0x0F;
            if (++sequencer.DrumPos[slot] >= d.DrumSize)
                sequencer.EffectVoice[slot] = 0;  // the last level stays
            return true;
        }
        case EffectKind::SinusSid:  // the next of eight levels of the row
            write.value =
                sequencer
                    .SinusTable[sequencer.EffectValue[slot] & 0x0F][sequencer.SinusStep[slot] & 7];
            sequencer.SinusStep[slot] = (sequencer.SinusStep[slot] + 1) % 8;
            return true;
        case EffectKind::SyncBuzzer:  // restart the envelope with the slot's shape
            write.value = sequencer.EffectValue[slot] & 0x0F;
            write.restart = 1;
            return true;
    }
    __builtin_unreachable();  // a kind is two bits of the frame: one of the four above
}

// One pass of the effect clock: the due events fire (through `fire`, with the slot), and the
// next slice runs to the nearest event or frame boundary.
template <class Fire>
[[gnu::always_inline]] inline void StepEffectClock(Sequencer& sequencer, double framePeriod,
                                                   Fire&& fire) {
    const double frameLeft = framePeriod - sequencer.FrameClock;
    double untilEvent[2] = {frameLeft, frameLeft};
    for (int slot = 0; slot < 2; ++slot) {
        // The voice test comes before the event: a slot that its own event ends (a drum that
        // runs out) still counts its next event time in this pass.
        if (sequencer.EffectVoice[slot] == 0) continue;
        if (sequencer.EffectTimer[slot] == 0.0) fire(slot);
        untilEvent[slot] = sequencer.EffectPeriod[slot] - sequencer.EffectTimer[slot];
    }
    double step = untilEvent[0];
    if (untilEvent[1] < step) step = untilEvent[1];
    if (frameLeft < step) step = frameLeft;
    if (!(step > 0.0)) step = 0.0;  // never a negative length (or a NaN) into the integer budget
    sequencer.NextSlice = static_cast<uint64_t>(std::nearbyint(step * 4294967296.0));  // as SliceOf
    for (int slot = 0; slot < 2; ++slot) {
        if (sequencer.EffectVoice[slot] == 0) continue;
        sequencer.EffectTimer[slot] += step;
        if (sequencer.EffectTimer[slot] >= sequencer.EffectPeriod[slot])
            sequencer.EffectTimer[slot] = 0.0;
    }
    sequencer.FrameClock += step;
    ++sequencer.FramePasses;
    ++sequencer.EffectPasses;
}

}  // namespace

void FillSinusTable(uint8_t table[16][8]) {
    // Row r is an eight-step sine cycle between 0 and r: round(r * (1 + sin(2 pi k / 8)) / 2) as
    // double arithmetic gives it, rounded to nearest with ties to even - a table, so that no
    // libm and no FPU setting has a say. Step 0 is r / 2 exactly, so odd rows round to even
    // there; at step 4 the sine of the double nearest pi is 1.2e-16, which makes 1 + sin round up
    // to 1 + 2^-52, so odd rows round up. Row 15 is 8, 13, 15, 13, 8, 2, 0, 2.
    static constexpr uint8_t kRows[16][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},    {0, 1, 1, 1, 1, 0, 0, 0},    {1, 2, 2, 2, 1, 0, 0, 0},
        {2, 3, 3, 3, 2, 0, 0, 0},    {2, 3, 4, 3, 2, 1, 0, 1},    {2, 4, 5, 4, 3, 1, 0, 1},
        {3, 5, 6, 5, 3, 1, 0, 1},    {4, 6, 7, 6, 4, 1, 0, 1},    {4, 7, 8, 7, 4, 1, 0, 1},
        {4, 8, 9, 8, 5, 1, 0, 1},    {5, 9, 10, 9, 5, 1, 0, 1},   {6, 9, 11, 9, 6, 2, 0, 2},
        {6, 10, 12, 10, 6, 2, 0, 2}, {6, 11, 13, 11, 7, 2, 0, 2}, {7, 12, 14, 12, 7, 2, 0, 2},
        {8, 13, 15, 13, 8, 2, 0, 2},
    };
    std::memcpy(table, kRows, sizeof kRows);
}

void StepEffects(Sequencer& sequencer, YmChip& chip) {
    StepEffectClock(sequencer, sequencer.FramePeriod(chip.Oversampled()), [&](int slot) {
        ChipEvent write;
        if (TakeEventWrite(sequencer, slot, write)) chip.Apply(write);
    });
}

namespace {

// A slot as the planned passes run it: TakeEventWrite on local copies, with what the slot's
// kind decides worked out once per plan (a slot's voice, kind, value and drum stay as they are
// between two frames; only a drum that runs out changes its slot, by ending it). The levels of
// every kind but a drum repeat in a short cycle: a SID voice its level and 0, a Sinus SID the
// eight levels of its row, a Sync Buzzer its shape.
enum class SlotMode : uint8_t { kOff, kCycle, kDrum };

struct SlotRun {
    ChipEvent write;  // the event's voice and restart flag; `at` and `value` per event
    SlotMode mode;
    EffectKind kind;
    uint8_t voice;
    uint8_t sidLevel;
    uint8_t cycle[8];  // kCycle: the levels in turn
    uint32_t mask;     // kCycle: positions wrap with this mask
    int32_t pos;       // kCycle: the next level's position; kDrum: DrumPos
    int32_t drumSize;  // kDrum: 0 when there is no such drum
    const uint8_t* drum;
    uint32_t fired;  // kCycle: events taken

    SlotRun(const Sequencer& sequencer, int slot)
        : write{0, static_cast<uint8_t>((sequencer.EffectVoice[slot] - 1) & 3), 0, 0},
          mode(SlotMode::kCycle),
          kind(sequencer.SlotKind[slot]),
          voice(sequencer.EffectVoice[slot]),
          sidLevel(sequencer.SidLevel[slot]),
          cycle{},
          mask(0),
          pos(0),
          drumSize(0),
          drum(nullptr),
          fired(0) {
        const uint8_t value = sequencer.EffectValue[slot];
        switch (kind) {
            case EffectKind::SidVoice:  // the level when the last one was 0, else 0
                cycle[0] = value;
                cycle[1] = 0;
                mask = 1;
                pos = sidLevel == 0 ? 0 : 1;
                break;
            case EffectKind::DigiDrum:
                mode = SlotMode::kDrum;
                pos = sequencer.DrumPos[slot];
                if (value < sequencer.Drums.size() && sequencer.Drums[value].DrumSize > 0) {
                    drum = sequencer.Drums[value].DrumData;
                    drumSize = sequencer.Drums[value].DrumSize;
                }
                break;
            case EffectKind::SinusSid:
                // SinusStep only ever holds 0..7 (it starts at 0 and steps as (step + 1) % 8),
                // so the cycle's position is the step itself.
                for (int k = 0; k < 8; ++k) cycle[k] = sequencer.SinusTable[value & 0x0F][k];
                mask = 7;
                pos = sequencer.SinusStep[slot] & 7;
                break;
            case EffectKind::SyncBuzzer:
                cycle[0] = value;
                write.restart = 1;
                break;
        }
        if (voice == 0) mode = SlotMode::kOff;
    }

    void Store(Sequencer& sequencer, int slot) const {
        sequencer.EffectVoice[slot] = voice;
        if (kind == EffectKind::DigiDrum) sequencer.DrumPos[slot] = pos;
        if (fired == 0) return;
        if (kind == EffectKind::SidVoice)
            sequencer.SidLevel[slot] = cycle[(pos - 1) & 1];  // the last level written
        if (kind == EffectKind::SinusSid) sequencer.SinusStep[slot] = pos;
    }

    // As TakeEventWrite, into `out`; returns false when the event writes nothing.
    template <SlotMode kMode>
    [[gnu::always_inline]] bool Take(ChipEvent& out) {
        if (kMode == SlotMode::kCycle) {
            out = write;
            out.value = cycle[pos] & 0x0F;
            pos = static_cast<int32_t>((static_cast<uint32_t>(pos) + 1) & mask);
            ++fired;
            return true;
        }
        if (pos < 0 || pos >= drumSize) {
            voice = 0;
            return false;
        }
        out = write;
        out.value = drum[pos] & 0x0F;
        if (++pos >= drumSize) voice = 0;
        return true;
    }

    // `count` events that each write, as Take would take them one by one, the last one's write
    // into `out`; a drum must have `count` samples left (its slot is not ended here).
    void TakeMany(uint32_t count, ChipEvent& out) {
        out = write;
        if (mode == SlotMode::kCycle) {
            out.value = cycle[(static_cast<uint32_t>(pos) + count - 1) & mask] & 0x0F;
            pos = static_cast<int32_t>((static_cast<uint32_t>(pos) + count) & mask);
            fired += count;
        } else {
            out.value = drum[pos + static_cast<int32_t>(count) - 1] & 0x0F;
            pos += static_cast<int32_t>(count);
        }
    }
};

// The running values of the planned passes.
struct PassRun {
    double timer[2];
    double frameClock;
    uint64_t slice;
    uint64_t steps;  // 32.32: the budget's fraction, then every slice added
    uint32_t passes;
    uint32_t events;
};

// Where the passes go. Into a plan, for one grant that renders them:
struct IntoPlan {
    EffectPlan& plan;
    uint32_t maxPasses;
    static constexpr bool stopped = false;  // a plan takes every pass up to maxPasses
    static constexpr bool Admits(uint64_t) { return true; }
    ChipEvent& Next(uint32_t events, int) { return plan.event[events]; }
    static void Taken(const ChipEvent&, uint64_t, int) {}
    void Ended(uint32_t pass, uint64_t steps) { plan.end[pass] = steps; }
};

// Or past, when skipping: the generators only need the steps made, the last envelope restart
// and the last level each voice was given - that is, each slot's last write and where it fell
// (a slot writes one register) - and a pass is taken only while the steps it ends at stay short
// of where the skip stops (`limit`, 32.32), so that the pass in which the skip ends is left to a
// planned grant, whose skipping render stops inside it.
struct PastTarget {
    static constexpr uint32_t maxPasses = UINT32_MAX;
    uint64_t limit;
    bool stopped = false;     // a pass was turned away
    ChipEvent last[2] = {};   // each slot's last write
    uint64_t lastAt[2] = {};  // 32.32 at the start of its pass
    uint32_t writes[2] = {};
    bool Admits(uint64_t end) {
        stopped = end >= limit;
        return !stopped;
    }
    ChipEvent& Next(uint32_t, int slot) { return last[slot]; }
    void Taken(const ChipEvent&, uint64_t steps, int slot) {
        lastAt[slot] = steps;
        ++writes[slot];
    }
    static void Ended(uint32_t, uint64_t) {}
};

// A slot's event at the start of a pass `steps` into the grant, to `out`.
template <SlotMode kMode, int kSlot, class Out>
[[gnu::always_inline]] inline void TakeEvent(SlotRun& slot, Out& out, uint32_t& events,
                                             uint64_t steps) {
    ChipEvent& write = out.Next(events, kSlot);
    if (slot.Take<kMode>(write)) {
        write.at = static_cast<uint32_t>(steps >> 32);
        out.Taken(write, steps, kSlot);
        ++events;
    }
}

// StepEffectClock pass after pass with the slots in modes k0 and k1, until the frame boundary,
// `limit` passes (counted in run.passes), the pass in which a drum runs out (the caller goes on
// in the new mode) or a pass `out` turns away. A pass's length depends only on the timers, so
// it is worked out first; its events are taken once it is admitted, and a pass turned away
// changes nothing.
template <SlotMode k0, SlotMode k1, class Out>
void RunPasses(PassRun& run, SlotRun (&slot)[2], Out& out, uint32_t limit, double framePeriod,
               const double (&period)[2]) {
    double timer0 = run.timer[0];
    double timer1 = run.timer[1];
    double frameClock = run.frameClock;
    uint64_t slice = run.slice;
    uint64_t steps = run.steps;
    uint32_t passes = run.passes;
    uint32_t events = run.events;
    // A drum's slot that its own event ends still counts its next event time in this pass, but
    // its timer stays.
    constexpr bool kDrums = k0 == SlotMode::kDrum || k1 == SlotMode::kDrum;
    bool ended = false;
    do {
        const double frameLeft = framePeriod - frameClock;
        const double untilEvent0 = k0 != SlotMode::kOff ? period[0] - timer0 : frameLeft;
        const double untilEvent1 = k1 != SlotMode::kOff ? period[1] - timer1 : frameLeft;
        double step = untilEvent0;
        if (untilEvent1 < step) step = untilEvent1;
        if (frameLeft < step) step = frameLeft;
        if (!(step > 0.0)) step = 0.0;
        const uint64_t length = SliceOf(step);
        if (!out.Admits(steps + length)) break;
        if (k0 != SlotMode::kOff && timer0 == 0.0) TakeEvent<k0, 0>(slot[0], out, events, steps);
        if (k1 != SlotMode::kOff && timer1 == 0.0) TakeEvent<k1, 1>(slot[1], out, events, steps);
        slice = length;
        if (k0 == SlotMode::kCycle || (k0 == SlotMode::kDrum && slot[0].voice != 0)) {
            timer0 += step;
            if (timer0 >= period[0]) timer0 = 0.0;
        }
        if (k1 == SlotMode::kCycle || (k1 == SlotMode::kDrum && slot[1].voice != 0)) {
            timer1 += step;
            if (timer1 >= period[1]) timer1 = 0.0;
        }
        frameClock += step;
        steps += slice;
        out.Ended(passes++, steps);
        if (kDrums)
            ended = (k0 == SlotMode::kDrum && slot[0].voice == 0) ||
                    (k1 == SlotMode::kDrum && slot[1].voice == 0);
    } while (!ended && passes < limit && frameClock < framePeriod);
    run = {{timer0, timer1}, frameClock, slice, steps, passes, events};
}

template <SlotMode k0, class Out>
void RunPassesFrom(PassRun& run, SlotRun (&slot)[2], Out& out, uint32_t limit, double framePeriod,
                   const double (&period)[2]) {
    switch (slot[1].mode) {
        case SlotMode::kOff:
            RunPasses<k0, SlotMode::kOff>(run, slot, out, limit, framePeriod, period);
            break;
        case SlotMode::kCycle:
            RunPasses<k0, SlotMode::kCycle>(run, slot, out, limit, framePeriod, period);
            break;
        case SlotMode::kDrum:
            RunPasses<k0, SlotMode::kDrum>(run, slot, out, limit, framePeriod, period);
            break;
    }
}

// StepEffectClock pass after pass from the slots as `slot` (SlotRun of each) found them, its
// running values kept in locals (the same operations in the same order, so the same results),
// the passes going to `out`, until the frame boundary, until `out` takes no more or until the
// frame has had its FramePassBudget; the sequencer's slots, timers and clock are left after
// the last pass taken.
template <class Out>
PassRun RunEffectPasses(Sequencer& sequencer, double framePeriod, SlotRun (&slot)[2],
                        uint32_t fraction, Out& out) {
    const double period[2] = {sequencer.EffectPeriod[0], sequencer.EffectPeriod[1]};
    const uint32_t limit =
        std::min(out.maxPasses, sequencer.FramePassBudget - sequencer.FramePasses);
    PassRun run{{sequencer.EffectTimer[0], sequencer.EffectTimer[1]},
                sequencer.FrameClock,
                sequencer.NextSlice,
                fraction,
                0,
                0};
    do {
        // A slot whose drum ran out is off from here on.
        for (SlotRun& s : slot) {
            if (s.voice == 0) s.mode = SlotMode::kOff;
        }
        switch (slot[0].mode) {
            case SlotMode::kOff:
                RunPassesFrom<SlotMode::kOff>(run, slot, out, limit, framePeriod, period);
                break;
            case SlotMode::kCycle:
                RunPassesFrom<SlotMode::kCycle>(run, slot, out, limit, framePeriod, period);
                break;
            case SlotMode::kDrum:
                RunPassesFrom<SlotMode::kDrum>(run, slot, out, limit, framePeriod, period);
                break;
        }
    } while (!out.stopped && run.passes < limit && run.frameClock < framePeriod);
    slot[0].Store(sequencer, 0);
    slot[1].Store(sequencer, 1);
    sequencer.EffectTimer[0] = run.timer[0];
    sequencer.EffectTimer[1] = run.timer[1];
    sequencer.FrameClock = run.frameClock;
    sequencer.NextSlice = run.slice;
    sequencer.FramePasses += run.passes;
    sequencer.EffectPasses += run.passes;
    return run;
}

}  // namespace

uint32_t PlanEffectPasses(Sequencer& sequencer, const YmChip& chip, uint32_t fraction,
                          uint32_t maxPasses) {
    EffectPlan& plan = sequencer.Plan;
    SlotRun slot[2] = {SlotRun(sequencer, 0), SlotRun(sequencer, 1)};
    plan.writes = 0;
    for (const SlotRun& s : slot) {
        if (s.mode != SlotMode::kOff) plan.writes |= EventWriteOf(s.write);
    }
    IntoPlan out{plan, maxPasses};
    const PassRun run =
        RunEffectPasses(sequencer, sequencer.FramePeriod(chip.Oversampled()), slot, fraction, out);
    plan.passes = run.passes;
    plan.events = run.events;
    return run.passes;
}

// The state a frame's passes start from, as far as it decides their timing: the frame clock and
// the passes the frame has had, and for a running slot its timer and period and, for a drum, how
// many samples it has left (the event that plays the last one ends the slot). What the events
// write - which voice, which levels, which shape - does not change when they fall, and is worked
// out afresh from the slots (SlotRun) each time. A slot that is off takes no part and keeps its
// fields. Compared and hashed as bytes: no hidden padding, and the doubles by their bits.
struct EffectSkipMemo::Start {
    double frameClock;
    double timer[2];
    double period[2];
    int32_t drumLeft[2];
    uint8_t running[2];  // 0 off, 1 SID voice, Sinus SID or Sync Buzzer, 2 DigiDrum
    uint8_t unused[2];
    uint32_t framePasses;
};
static_assert(sizeof(EffectSkipMemo::Start) == 56, "a start is compared as bytes");

namespace {

// What a skipping render of passes as one grant does, up to `end` (32.32, counted from the
// budget's fraction): the steps counted off, the generators moved through them with the
// envelope restarted at its last restart (each restart starts it afresh, and nothing else of the
// chip depends on the ones before), and each voice left at the last level written to it. The
// slots' last writes (`writes` of each, the last at `lastAt`) are taken in the order they fell,
// slot 0 first within a pass.
void TakeSkippedPasses(YmChip& chip, uint64_t end, const PastTarget& p) {
    const int first = p.writes[0] != 0 && p.writes[1] != 0 && p.lastAt[1] < p.lastAt[0] ? 1 : 0;
    bool restarted = false;
    ChipEvent restart{};
    uint8_t wrote = 0;
    uint8_t level[4] = {};
    for (const int s : {first, 1 - first}) {
        if (p.writes[s] == 0) continue;
        const ChipEvent& write = p.last[s];
        if (write.restart) {
            restarted = true;
            restart = write;
            restart.at = static_cast<uint32_t>(p.lastAt[s] >> 32);
        } else {
            wrote |= static_cast<uint8_t>(1u << write.voice);
            level[write.voice & 3] = write.value;
        }
    }
    chip.SkipGrant(end, restarted ? &restart : nullptr, wrote, level);
}

EffectSkipMemo::Start StartOf(const Sequencer& sequencer, const SlotRun (&slot)[2]) {
    EffectSkipMemo::Start k;
    std::memset(&k, 0, sizeof k);
    k.frameClock = sequencer.FrameClock;
    k.framePasses = sequencer.FramePasses;
    for (int s = 0; s < 2; ++s) {
        const SlotRun& r = slot[s];
        if (r.mode == SlotMode::kOff) continue;
        k.timer[s] = sequencer.EffectTimer[s];
        k.period[s] = sequencer.EffectPeriod[s];
        if (r.mode == SlotMode::kDrum) {
            k.running[s] = 2;
            k.drumLeft[s] = r.pos >= 0 && r.pos < r.drumSize ? r.drumSize - r.pos : 0;
        } else {
            k.running[s] = 1;
        }
    }
    return k;
}

// The words multiplied side by side (no chain of dependent multiplies), then mixed once.
uint32_t HashOf(const EffectSkipMemo::Start& k) {
    constexpr uint64_t kOdd[7] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                                  0xD6E8FEB86659FD93u, 0xFF51AFD7ED558CCDu, 0xC4CEB9FE1A85EC53u,
                                  0x94D049BB133111EBu};
    static_assert(sizeof k == sizeof kOdd);
    uint64_t word[7];
    std::memcpy(word, &k, sizeof k);
    uint64_t h = 0;
    for (int i = 0; i < 7; ++i) h ^= word[i] * kOdd[i];
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return static_cast<uint32_t>(h >> 32);
}

}  // namespace

// A frame's start and how its passes went: their length, the frame clock and the running slots'
// timers after them, and per slot how many writes its events made, where the last one fell and
// whether its drum ran out.
struct EffectSkipMemo::Entry {
    EffectSkipMemo::Start start;
    uint64_t length;  // 32.32, like lastAt counted from the first pass's start
    uint64_t lastAt[2];
    uint64_t lastSlice;
    double frameClock;
    double timer[2];
    uint32_t framePasses;
    uint32_t writes[2];
    uint8_t ended[2];
};

struct EffectSkipMemo::Place {
    uint32_t generation;  // a place of another generation is free
    uint32_t tag;         // the start's hash
    uint32_t entry;
};

const EffectSkipMemo::Entry* EffectSkipMemo::Find(const Start& start, uint32_t tag, Place*& place) {
    uint32_t i = tag & (kPlaces - 1);
    for (;; i = (i + 1) & (kPlaces - 1)) {
        const Place& p = places_[i];
        if (p.generation != generation_) break;
        if (p.tag == tag && std::memcmp(&entries_[p.entry].start, &start, sizeof start) == 0) {
            ++hits_;
            place = nullptr;
            return &entries_[p.entry];
        }
    }
    place = used_ < kEntries ? &places_[i] : nullptr;
    return nullptr;
}

EffectSkipMemo::Entry& EffectSkipMemo::Learn(Place& place, uint32_t tag) {
    place = {generation_, tag, used_};
    return entries_[used_++];
}

EffectSkipMemo::EffectSkipMemo()
    : places_(std::make_unique<Place[]>(kPlaces)), entries_(std::make_unique<Entry[]>(kEntries)) {}
EffectSkipMemo::~EffectSkipMemo() = default;

void EffectSkipMemo::Forget() {
    hits_ = 0;
    used_ = 0;
    if (++generation_ != 0) return;
    // Once in four billion skips: every place is made free for real.
    for (uint32_t i = 0; i < kPlaces; ++i) places_[i].generation = 0;
    generation_ = 1;
}

namespace {

// A frame whose start was learnt: its timing from the entry, what its events write from its own
// slots (the same number of writes as then, the last at the same step), into `out`.
void TakeLearntPasses(Sequencer& sequencer, SlotRun (&slot)[2], const EffectSkipMemo::Entry& entry,
                      uint32_t fraction, PastTarget& out) {
    for (int s = 0; s < 2; ++s) {
        if (entry.start.running[s] == 0) continue;
        if (entry.writes[s] != 0) slot[s].TakeMany(entry.writes[s], out.last[s]);
        if (entry.ended[s]) slot[s].voice = 0;
        slot[s].Store(sequencer, s);
        sequencer.EffectTimer[s] = entry.timer[s];
        out.writes[s] = entry.writes[s];
        out.lastAt[s] = fraction + entry.lastAt[s];
    }
    sequencer.FrameClock = entry.frameClock;
    sequencer.NextSlice = entry.lastSlice;
    sequencer.FramePasses = entry.framePasses;
}

// What a frame's passes, run from `start`, did: the sequencer as they left it, `run` and `out`.
void LearnPasses(EffectSkipMemo::Entry& entry, const EffectSkipMemo::Start& start,
                 const Sequencer& sequencer, const PassRun& run, uint32_t fraction,
                 const PastTarget& out) {
    entry.start = start;
    entry.length = run.steps - fraction;
    entry.lastSlice = sequencer.NextSlice;
    entry.frameClock = sequencer.FrameClock;
    entry.framePasses = sequencer.FramePasses;
    for (int s = 0; s < 2; ++s) {
        entry.lastAt[s] = out.writes[s] != 0 ? out.lastAt[s] - fraction : 0;
        entry.timer[s] = sequencer.EffectTimer[s];
        entry.writes[s] = out.writes[s];
        entry.ended[s] = start.running[s] != 0 && sequencer.EffectVoice[s] == 0;
    }
}

}  // namespace

void SkipEffectPasses(Sequencer& sequencer, YmChip& chip) {
    // Nothing in a frame comes near 2^20 steps: a limit beyond that never turns a pass away.
    constexpr uint64_t kFar = uint64_t{1} << 20;
    const uint64_t limit = std::min<uint64_t>(chip.SkipLeft(), kFar) << 32;
    const uint32_t fraction = chip.BudgetFraction();
    SlotRun slot[2] = {SlotRun(sequencer, 0), SlotRun(sequencer, 1)};
    PastTarget out{limit};
    // A frame with no slot running is one pass: not worth remembering.
    EffectSkipMemo* memo = slot[0].mode != SlotMode::kOff || slot[1].mode != SlotMode::kOff
                               ? sequencer.SkipMemo
                               : nullptr;
    EffectSkipMemo::Place* place = nullptr;
    EffectSkipMemo::Start start;
    uint32_t tag = 0;
    if (memo != nullptr) {
        start = StartOf(sequencer, slot);
        tag = HashOf(start);
        // Passes that end short of the limit are all taken (their ends only grow), as when run;
        // otherwise the skip stops inside this frame and its passes are run.
        const EffectSkipMemo::Entry* entry = memo->Find(start, tag, place);
        if (entry != nullptr && fraction + entry->length < limit) {
            TakeLearntPasses(sequencer, slot, *entry, fraction, out);
            TakeSkippedPasses(chip, fraction + entry->length, out);
            return;
        }
    }
    const PassRun run =
        RunEffectPasses(sequencer, sequencer.FramePeriod(chip.Oversampled()), slot, fraction, out);
    TakeSkippedPasses(chip, run.steps, out);
    if (place != nullptr && !out.stopped)
        LearnPasses(memo->Learn(*place, tag), start, sequencer, run, fraction, out);
}

void ReplayEffectPasses(Sequencer& sequencer, const YmChip& chip, uint32_t passes) {
    const double framePeriod = sequencer.FramePeriod(chip.Oversampled());
    for (uint32_t k = 0; k < passes; ++k) {
        StepEffectClock(sequencer, framePeriod, [&](int slot) {
            ChipEvent write;
            TakeEventWrite(sequencer, slot, write);
        });
    }
}

void RenderSlice(Sequencer& sequencer, YmChip& chip) {
    if (chip.Cut()) {
        chip.ResumeCut();  // the slice a full block cut, with the budget it kept
        return;
    }
    chip.GrantSlice(sequencer.NextSlice);  // less than a step owed waits for the next slice
}

}  // namespace plinkbox
