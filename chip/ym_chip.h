// The emulated YM2149 as an object: register image, tone/noise/envelope generators and the
// render contract.
//
//   YmChip chip;                        // registers 0, generators at rest, noise state 0
//   chip.SetTables(&tables); chip.SetTickStep(step); chip.SetOversampled(true);
//   chip.Write(7, 0x38); chip.Write(8, 15);   // registers, as the chip takes them
//   chip.SetOutput(buffer, n);          // n values, left first
//   chip.GrantSteps(steps);             // render steps made into the buffer (Written() values)
//
// A YmChip's state is private: its owner writes registers, sets the timing, points it at a buffer
// and tables, grants steps and reads results through the calls below, and takes the whole state as
// a value with Save / Restore. Write derives the flags the renderers read. Render
// (chip/ym_render.cpp) chooses the renderer that suits the call; each moves the generators over the
// steps granted in closed form or by jumping from one change to the next, and mixes through the
// level tables the owner points it at. StepChip and StepChipFast are the plain definitions of one
// step (one chip tick, oversampled; one output sample's worth of ticks, direct): every renderer's
// result equals stepping with them, which is how the tests check it.
//
// A chip belongs to whoever made it (a player, an engine) and shares nothing with other chips;
// one thread at a time drives it, and nothing here locks. The seven exported entry points keep
// one chip for the whole process, so that its noise sequence runs on across songs; that chip is
// theirs (lib/), not this layer's.
//
// Clock: one chip tick is eight periods of the chip clock; a tone period of P ticks gives a square
// wave of ChipClock / (16 * P) Hz.
#pragma once

#include <cstdint>

#include "chip/volume_tables.h"

namespace plinkbox {

// Register map, as the generators read it:
//
//   R0  R1   tone period A   R0 + 256 * R1 (R1: 4 bits)   R8   volume A  bits 0-3 fixed level,
//   R2  R3   tone period B                                R9   volume B  bit 4 = follow envelope
//   R4  R5   tone period C                                R10  volume C
//   R6       noise period    5 bits, period = 2 * R6      R11 R12  envelope period R11 + 256 * R12
//   R7       mixer           bits 0-2 tone off A/B/C,     R13  envelope shape 0-15
//                            bits 3-5 noise off A/B/C
struct ChipRegs {
    uint8_t r[14] = {};

    uint32_t tone_period(int voice) const { return r[2 * voice] | (r[2 * voice + 1] << 8); }
    uint32_t noise_period() const { return r[6]; }
    uint8_t mixer() const { return r[7]; }
    uint8_t volume(int voice) const { return r[8 + voice]; }
    uint32_t envelope_period() const { return r[11] | (r[12] << 8); }
    uint8_t envelope_shape() const { return r[13]; }
};

// The eight step procedures of the sixteen envelope shapes. A shape write selects one; the
// steppers apply it (see EnvAdvance), so no per-tick code branches on the shape number.
enum class EnvelopeProc : uint8_t {
    EnvDownHoldLow,   // 0-3, 9:   31 .. 0, then 0
    EnvUpDropLow,     // 4-7, 15:  0 .. 31, then 0
    EnvSawDown,       // 8:        31 .. 0, 31 .. 0, ...
    EnvTriangleDown,  // 10:       31 .. 0, 0 .. 31, 31 .. 0, ...
    EnvDownHoldHigh,  // 11:       31 .. 0, then 31
    EnvSawUp,         // 12:       0 .. 31, 0 .. 31, ...
    EnvUpHoldHigh,    // 13:       0 .. 31, then 31
    EnvTriangleUp,    // 14:       0 .. 31, 31 .. 0, 0 .. 31, ...
};

// Shape number -> step procedure. Shapes 0-3 and 9 all fall once and hold low; 4-7 and 15 all
// rise once and drop to 0; the rest are one procedure each.
inline EnvelopeProc EnvelopeProcOf(uint8_t shape) {
    constexpr EnvelopeProc kShapeProc[16] = {
        EnvelopeProc::EnvDownHoldLow, EnvelopeProc::EnvDownHoldLow,  EnvelopeProc::EnvDownHoldLow,
        EnvelopeProc::EnvDownHoldLow, EnvelopeProc::EnvUpDropLow,    EnvelopeProc::EnvUpDropLow,
        EnvelopeProc::EnvUpDropLow,   EnvelopeProc::EnvUpDropLow,    EnvelopeProc::EnvSawDown,
        EnvelopeProc::EnvDownHoldLow, EnvelopeProc::EnvTriangleDown, EnvelopeProc::EnvDownHoldHigh,
        EnvelopeProc::EnvSawUp,       EnvelopeProc::EnvUpHoldHigh,   EnvelopeProc::EnvTriangleUp,
        EnvelopeProc::EnvUpDropLow,
    };
    return kShapeProc[shape & 15];
}

// A register write that falls inside a render grant: a timer effect's volume level, or its
// restart of the envelope. It takes effect before the grant's step number `at` + 1 is made, as
// if the grant had been cut into two render calls with the write between them.
struct ChipEvent {
    uint32_t at;      // steps of the grant made before the write
    uint8_t voice;    // 0..2: the volume register written (R8 + voice)
    uint8_t value;    // the volume byte, or the envelope shape
    uint8_t restart;  // 1: SetEnvelopeShape(value); 0: Regs.r[8 + voice] = value
};

// EventWrites bits: bit v (0..2) a write of voice v's volume, kEventRestart an envelope restart.
inline constexpr uint8_t kEventRestart = 8;

inline uint8_t EventWriteOf(const ChipEvent& e) {
    return e.restart ? kEventRestart : static_cast<uint8_t>(1u << (e.voice & 3));
}

inline uint8_t EventWritesOf(const ChipEvent* event, const ChipEvent* end) {
    uint8_t writes = 0;
    for (; event != end; ++event) writes |= EventWriteOf(*event);
    return writes;
}

// What a chip tick changes. A renderer copies just this to locals and writes it back once.
struct GeneratorState {
    uint32_t ToneCount[3] = {};  // 16.16: whole part = ticks since the voice last toggled
    uint32_t NoiseCount = 0;     // 16.16: whole part = ticks since the last noise draw
    uint64_t EnvCount = 0;       // 32.32: whole part = ticks since the last envelope step
    uint8_t ToneOut[3] = {};     // 0 / 1
    uint16_t NoiseOut = 0;       // 0 / 1
    uint32_t NoiseState = 0;     // noise bit generator; never reset, runs on across songs
    int16_t EnvLevel = 0;  // 0..31 once stepped; -1 or 32 between a shape write and its first step
    uint8_t EnvRunning = 0;  // one-shot shapes: still moving; triangles: the direction
    EnvelopeProc EnvelopeStep = EnvelopeProc::EnvDownHoldLow;

    // The envelope restarted with `shape`: every write of R13 restarts it, also with the shape
    // it already has. The count's fraction (direct mode's sub-tick remainder) survives.
    void RestartEnvelope(uint8_t shape) {
        EnvCount &= 0xFFFFFFFFu;
        EnvRunning = 1;
        EnvLevel = (shape & 4) ? -1 : 32;  // shapes that rise first start below 0
        EnvelopeStep = EnvelopeProcOf(shape);
    }
};

// The chip's whole state, and the operations on it: the type the renderers work on. Other layers
// hold a YmChip (below), whose state is private; they see this type only as the value Save returns
// and Restore takes. Voices are indexed 0 = A, 1 = B, 2 = C.
struct YmChipState : GeneratorState {
    ChipRegs Regs;

    // Flags derived by the writers.
    uint8_t ToneOn[3] = {};       // mixer lets the voice's tone through
    uint8_t NoiseOn[3] = {};      // mixer lets noise through on the voice
    uint8_t FixedVolume[3] = {};  // 1: fixed level from R8-R10, 0: follows EnvLevel

    // Render contract (see Render).
    uint32_t TickStep = 0;     // 16.16 chip ticks per output sample
    bool Oversampled = false;  // a render step is one chip tick (else one output sample)
    int16_t* OutBuffer = nullptr;
    uint16_t OutPos = 0;        // 16-bit values written into OutBuffer
    uint32_t OutLimit = 0;      // capacity of OutBuffer in 16-bit values
    uint64_t RenderBudget = 0;  // 32.32 render steps granted; fraction carried between slices
    uint32_t RenderDone = 0;    // steps made against the whole part of RenderBudget
    bool BufferFull = false;    // the buffer filled with steps still owed
    int32_t SumLeft = 0;        // oversampled mix sums over the current output sample
    int32_t SumRight = 0;
    uint32_t MixCount = 0;  // ticks summed into the current output sample (at most 35)
    uint32_t TicksDue = 0;  // 16.16: the current output sample ends at this many ticks
    const VolumeTableBank* Tables = nullptr;  // the owner's level tables, read once per call
    // Writes inside the current grant, in order of `at` (none: EventCount 0). A renderer applies
    // those it reaches before making a step and counts them in EventsDone; writes at the step
    // where a call stops stay pending. The grant's owner sets these for one grant and clears
    // them after it (EventCount = 0).
    const ChipEvent* Events = nullptr;
    uint32_t EventCount = 0;
    uint32_t EventsDone = 0;
    // What the grant's writes may touch (EventWritesOf), set with Events: a renderer decides
    // once per call what it has to follow instead of reading every write. It may claim more than
    // the writes left for a call touch (that costs speed, never exactness), never less.
    uint8_t EventWrites = 0;

    // Skipping (chip/ym_skip.cpp): how far a skip has to go, and the steps it made without
    // moving the generators yet. The generators only change with their periods and envelope
    // restarts, so they are brought up to date (Settle) when those change and when skipping
    // ends, not at every skipped slice.
    struct SkipState {
        uint64_t wanted = 0;         // samples the skip is to complete
        uint64_t total = 0;          // render steps until the last of them ends
        uint64_t left = 0;           // of those, steps still to make
        uint32_t ticksDueAfter = 0;  // 16.16 TicksDue once the last of them has ended
        uint32_t unsettled = 0;      // steps made that the generators have not moved through
        uint8_t samples = 0;         // steps are output samples (direct), not ticks
        uint8_t active = 0;          // between BeginSkip and EndSkip: Render skips
    } Skip;

    // Register `reg` (R0-R13; R14 and R15, the I/O ports, are ignored) written with `value`, as
    // the chip takes it: the bits a register lacks dropped (R1, R3, R5, R13: 4 bits; R6, R8-R10:
    // 5), the flags the renderers read derived, the generators settled (Settle) before a period
    // changes, and every write of R13 restarting the envelope, also with the shape it has.
    void Write(int reg, uint8_t value);
    // The writers Write goes through for R7, R8-R10 and R13.
    void SetMixer(uint8_t value);
    void SetVolumeA(uint8_t value) { SetVolume(0, value); }
    void SetVolumeB(uint8_t value) { SetVolume(1, value); }
    void SetVolumeC(uint8_t value) { SetVolume(2, value); }
    void SetVolume(int voice, uint8_t value);  // voice 0..2: the writer of that voice
    void SetEnvelopeShape(uint8_t shape);
    // Voice `voice` plays the fixed level of its volume register (the low four bits) whatever
    // bit 4 says: an effect has taken the register over, and its events write levels into it.
    void FixVolume(int voice) { FixedVolume[voice] = 1; }
    // An event's write, made now.
    void Apply(const ChipEvent& event) {
        if (event.restart) {
            SetEnvelopeShape(event.value);
        } else {
            Regs.r[8 + event.voice] = event.value;
        }
    }

    // Generators.
    void StepChip();      // one chip tick
    void StepChipFast();  // TickStep ticks: one output sample's worth
    void DrawNoise();     // one draw of the noise bit generator

    // The start state of a song: R0-R12 zero, the envelope restarted with shape 0 and then
    // held at level 0, every tone and noise gate open, every voice on fixed level 0.
    void Rewind();
    // The generators' counters and outputs and the render contract back to the start of a
    // buffer (`buffer`); the noise bit generator's state runs on.
    void ResetRenderState(int16_t* buffer);

    // Moves the generators over the steps skipped so far (chip/ym_skip.cpp). Called before the
    // periods change or the envelope restarts; does nothing when nothing was skipped.
    void Settle() {
        if (Skip.unsettled != 0) SettleSkipped();
    }

    // Skipping `samples` output samples from the current render state (0 skips nothing): the
    // skipping renderer then makes render steps until the last of them ends. EndSkip returns how
    // many ended (fewer when the song ended first), leaves the sample clock where rendering
    // leaves it, and settles the generators.
    void BeginSkip(uint64_t samples);  // in the chip's rendering mode (SetOversampled)
    uint64_t EndSkip();
    // Render steps the skip has still to make (0 once it has reached its last sample).
    uint64_t SkipLeft() const { return Skip.left; }
    // Skipping a whole grant at once, short of the skip's end: `grant` (32.32; the budget's
    // fraction included, whole part below SkipLeft) steps, whose writes come down to what a skip
    // keeps of them: the last envelope restart (`restart`, or nullptr), made at its step, and
    // the last volume written to each voice v with bit v of `wrote` set (`levels[v]`).
    void SkipGrant(uint64_t grant, const ChipEvent* restart, uint8_t wrote, const uint8_t* levels);

    // The fraction of a step the render budget carries into the next grant (32.32).
    uint32_t BudgetFraction() const { return static_cast<uint32_t>(RenderBudget); }

    // ---- The owner's settings ------------------------------------------------------------------
    void SetTickStep(uint32_t tickStep) { TickStep = tickStep; }
    // The current output sample ends TickStep ticks from here (after a new TickStep).
    void RestartSampleClock() { TicksDue = TickStep; }
    void SetOversampled(bool oversampled) { Oversampled = oversampled; }
    void SetTables(const VolumeTableBank* tables) { Tables = tables; }
    // The buffer the next fill writes: `capacity` values from `buffer`, none written yet.
    void SetOutput(int16_t* buffer, uint32_t capacity) {
        OutBuffer = buffer;
        OutLimit = capacity;
        OutPos = 0;
    }
    // Values written into the buffer since its start.
    uint32_t Written() const { return OutPos; }
    // The render budget (32.32: steps granted, the fraction carried).
    uint64_t Budget() const { return RenderBudget; }

    // ---- Grants, as a sequencer makes them (the render contract: ym_render.h) ----------------
    // The output buffer from its start again.
    void RestartOutput() { OutPos = 0; }
    bool OutputFull() const { return OutPos >= OutLimit; }
    // The last grant stopped at a full buffer with steps still owed (ResumeCut makes them).
    bool Cut() const { return BufferFull; }
    // Steps made of the current grant (those of a grant made whole are spent: 0).
    uint32_t StepsMade() const { return RenderDone; }
    // Renders what the cut grant still owes into the buffer.
    void ResumeCut() {
        BufferFull = false;
        Render();
    }
    // A grant of `steps` whole steps, the budget's fraction carried on; rendered.
    void GrantSteps(uint32_t steps) {
        RenderBudget = (RenderBudget & 0xFFFFFFFFu) | (uint64_t{steps} << 32);
        Render();
    }
    // `slice` (32.32) added to the budget; rendered once a whole step is owed.
    void GrantSlice(uint64_t slice) {
        RenderBudget += slice;
        if ((RenderBudget >> 32) != 0) Render();
    }
    // A grant of `budget` (32.32, the fraction included) carrying `count` writes at their steps
    // (`writes`: EventWritesOf them); rendered when a whole step is owed. The writes stay the
    // grant's until EndEvents.
    void GrantEvents(uint64_t budget, const ChipEvent* events, uint32_t count, uint8_t writes) {
        RenderBudget = budget;
        Events = events;
        EventCount = count;
        EventsDone = 0;
        EventWrites = writes;
        if ((budget >> 32) != 0) Render();
    }
    // The grant's writes no render reached (those after its last step), made now.
    void ApplyEventsLeft() {
        for (; EventsDone < EventCount; ++EventsDone) Apply(Events[EventsDone]);
    }
    // The grant cut back to `budget` (32.32) of which `made` steps are made; `cut`: steps are
    // still owed into the next buffer.
    void Regrant(uint64_t budget, uint32_t made, bool cut) {
        RenderBudget = budget;
        RenderDone = made;
        BufferFull = cut;
    }
    // The grant's writes dropped (none pending for the next grant).
    void EndEvents() {
        Events = nullptr;
        EventCount = 0;
        EventsDone = 0;
    }

    // Makes the steps owed under the render contract (ym_render.h) with the renderer that suits
    // the call (chip/ym_render.cpp), or skips them between BeginSkip and EndSkip.
    void Render();

  private:
    void SettleSkipped();
};

// Inline: a sequencer writes a frame's registers with constant register numbers, so the
// switch folds away.
inline void YmChipState::Write(int reg, uint8_t value) {
    switch (reg) {
        case 1:
        case 3:
        case 5:
            value &= 0x0F;
            break;
        case 6:
            value &= 0x1F;
            break;
        case 7:
            return SetMixer(value);
        case 8:
        case 9:
        case 10:
            return SetVolume(reg - 8, value & 0x1F);
        case 13:
            return SetEnvelopeShape(value & 0x0F);
        default:
            if (reg < 0 || reg > 13) return;
            break;
    }
    // A period: the steps skipped so far still ran at the old one.
    if (Regs.r[reg] != value) {
        Settle();
        Regs.r[reg] = value;
    }
}

// The emulated chip as its owner holds it: registers written through Write, the render contract
// driven through the settings and grants, and every field private. Save and Restore take the
// whole state as a value (the owner's settings and the buffer, table and event pointers
// included): a seek's starting point, or a test's chip set up in a state the grants reach only
// slowly.
class YmChip : private YmChipState {
  public:
    // Registers and the plain steppers.
    using YmChipState::Apply;
    using YmChipState::FixVolume;
    using YmChipState::Rewind;
    using YmChipState::StepChip;
    using YmChipState::StepChipFast;
    using YmChipState::Write;
    // The owner's settings and the output buffer.
    using YmChipState::ResetRenderState;
    using YmChipState::RestartOutput;
    using YmChipState::RestartSampleClock;
    using YmChipState::SetOutput;
    using YmChipState::SetOversampled;
    using YmChipState::SetTables;
    using YmChipState::SetTickStep;
    // Grants and their results.
    using YmChipState::ApplyEventsLeft;
    using YmChipState::Budget;
    using YmChipState::BudgetFraction;
    using YmChipState::Cut;
    using YmChipState::EndEvents;
    using YmChipState::GrantEvents;
    using YmChipState::GrantSlice;
    using YmChipState::GrantSteps;
    using YmChipState::OutputFull;
    using YmChipState::Regrant;
    using YmChipState::Render;
    using YmChipState::ResumeCut;
    using YmChipState::StepsMade;
    using YmChipState::Written;
    // Skipping.
    using YmChipState::BeginSkip;
    using YmChipState::EndSkip;
    using YmChipState::SkipGrant;
    using YmChipState::SkipLeft;

    // What the owner may read.
    const ChipRegs& Regs() const { return YmChipState::Regs; }
    uint32_t TickStep() const { return YmChipState::TickStep; }
    bool Oversampled() const { return YmChipState::Oversampled; }
    uint32_t Capacity() const { return OutLimit; }
    const VolumeTableBank* Tables() const { return YmChipState::Tables; }
    uint32_t NoiseState() const { return GeneratorState::NoiseState; }
    // The level index the renderers mix voice `voice` at now, 0..31: a fixed volume L is step
    // 2 L + 1 of the envelope's 32, a voice on the envelope takes the envelope's step (outside
    // 0..31 only between a shape write and its first step, where the renderers read it modulo
    // 32 too).
    uint8_t VoiceLevel(int voice) const {
        return static_cast<uint8_t>(
            FixedVolume[voice] ? 2 * (YmChipState::Regs.r[8 + voice] & 15) + 1 : EnvLevel & 31);
    }

    YmChipState Save() const { return *this; }
    void Restore(const YmChipState& state) { YmChipState::operator=(state); }
};

// ---- Inline stepping shared by StepChip/StepChipFast and the renderers ---------------------

// Applies `steps` (>= 1) steps of the envelope procedure `proc` to (level, running). Every case
// is the closed form of repeating the single step `steps` times, so a stepper that owes many
// envelope steps at once (short periods in direct mode) pays for one.
inline void EnvAdvance(EnvelopeProc proc, int16_t& level, uint8_t& running, uint32_t steps) {
    int32_t l = level;
    const int32_t k = static_cast<int32_t>(steps & 0xFFFF);
    switch (proc) {
        case EnvelopeProc::EnvDownHoldLow:
            if (running) {
                l -= static_cast<int32_t>(steps > 64 ? 64 : steps);
                if (l <= 0) {
                    l = 0;
                    running = 0;
                }
            }
            break;
        case EnvelopeProc::EnvUpDropLow:
            if (running) {
                l += static_cast<int32_t>(steps > 64 ? 64 : steps);
                if (l >= 32) {
                    l = 0;
                    running = 0;
                }
            }
            break;
        case EnvelopeProc::EnvSawDown:
            l = (l - static_cast<int32_t>(steps & 31)) & 31;
            break;
        case EnvelopeProc::EnvSawUp:
            l = (l + static_cast<int32_t>(steps & 31)) & 31;
            break;
        case EnvelopeProc::EnvDownHoldHigh:
            if (running) {
                l -= static_cast<int32_t>(steps > 64 ? 64 : steps);
                if (l <= -1) {
                    l = 31;
                    running = 0;
                }
            }
            break;
        case EnvelopeProc::EnvUpHoldHigh:
            if (running) {
                l += static_cast<int32_t>(steps > 64 ? 64 : steps);
                if (l >= 32) {
                    l = 31;
                    running = 0;
                }
            }
            break;
        case EnvelopeProc::EnvTriangleDown: {
            // One cycle is 64 steps: position 0..31 falls 31..0, 32..63 rises 0..31. The
            // restart state (level 32, falling) is position -1.
            int32_t pos = running ? 31 - l : 32 + l;
            pos = (pos + (k & 63)) & 63;
            if (pos < 32) {
                running = 1;
                l = 31 - pos;
            } else {
                running = 0;
                l = pos - 32;
            }
            break;
        }
        case EnvelopeProc::EnvTriangleUp: {
            // Position 0..31 rises 0..31, 32..63 falls 31..0; the restart state is position -1.
            int32_t pos = running ? l : 63 - l;
            pos = (pos + (k & 63)) & 63;
            if (pos < 32) {
                running = 1;
                l = pos;
            } else {
                running = 0;
                l = 63 - pos;
            }
            break;
        }
    }
    level = static_cast<int16_t>(l);
}

// The periods as the steppers use them, read from the registers once per render call (the
// registers do not change while a renderer runs).
struct Periods {
    uint32_t tone[3];   // ticks; 0 acts as 1
    uint32_t noise;     // 2 * R6 ticks
    uint32_t envelope;  // ticks; 0 acts as 1
};

inline Periods ReadPeriods(const ChipRegs& regs) {
    return {{regs.tone_period(0), regs.tone_period(1), regs.tone_period(2)},
            2 * regs.noise_period(),
            regs.envelope_period()};
}

// The noise bit generator: a linear congruential step, whose top bit is the noise output.
inline constexpr uint32_t kNoiseMultiplier = 134775813u;
inline constexpr uint32_t kNoiseIncrement = 1u;

inline uint16_t NoiseDraw(uint32_t& state) {
    state = state * kNoiseMultiplier + kNoiseIncrement;
    return static_cast<uint16_t>(state >> 31);
}

// `draws` draws at once: the step x -> a x + c composed with itself by repeated squaring, so
// that the state after n draws costs log2(n) multiplications. Returns the last draw's output;
// no draw leaves the state and returns `last`.
inline uint16_t NoiseDraws(uint32_t& state, uint32_t draws, uint16_t last) {
    if (draws == 0) return last;
    uint32_t mul = 1, add = 0;                                       // the composed map so far
    uint32_t stepMul = kNoiseMultiplier, stepAdd = kNoiseIncrement;  // the map of 2^i draws
    for (uint32_t n = draws; n != 0; n >>= 1) {
        if (n & 1) {
            mul *= stepMul;
            add = add * stepMul + stepAdd;
        }
        stepAdd = (stepMul + 1) * stepAdd;
        stepMul *= stepMul;
    }
    state = mul * state + add;
    return static_cast<uint16_t>(state >> 31);
}

// One chip tick on `s`.
inline void TickGenerators(GeneratorState& s, const Periods& p) {
    for (int v = 0; v < 3; ++v) {
        uint32_t whole = ((s.ToneCount[v] >> 16) + 1) & 0xFFFF;
        if (whole >= p.tone[v]) {
            whole = 0;
            s.ToneOut[v] ^= 1;
        }
        s.ToneCount[v] = (whole << 16) | (s.ToneCount[v] & 0xFFFF);
    }
    // The noise count is compared only when even, so a count already past a lowered period
    // resets at the next even count.
    uint32_t noise = ((s.NoiseCount >> 16) + 1) & 0xFFFF;
    if ((noise & 1) == 0 && noise >= p.noise) {
        noise = 0;
        s.NoiseOut = NoiseDraw(s.NoiseState);
    }
    s.NoiseCount = (noise << 16) | (s.NoiseCount & 0xFFFF);
    // The envelope steps at the start of each of its periods.
    uint32_t env = static_cast<uint32_t>(s.EnvCount >> 32);
    if (env == 0) EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, 1);
    env += 1;
    if (env >= p.envelope) env = 0;
    s.EnvCount = (static_cast<uint64_t>(env) << 32) | (s.EnvCount & 0xFFFFFFFFu);
}

inline void TickGenerators(YmChipState& s) {
    TickGenerators(s, ReadPeriods(s.Regs));
}

// TickStep ticks on `s`: one division per generator at most, and none while a counter passes
// its period at most once (the usual case: periods longer than a sample).
inline void TickGeneratorsFast(GeneratorState& s, const Periods& p, uint32_t tickStep) {
    for (int v = 0; v < 3; ++v) {
        s.ToneCount[v] += tickStep;
        uint32_t period = p.tone[v];
        if (period == 0) period = 1;
        uint32_t whole = s.ToneCount[v] >> 16;
        if (whole >= period) {
            uint32_t rest = whole - period;
            if (rest < period) {
                s.ToneOut[v] ^= 1;
            } else if (period == 1) {  // period 0 or 1: a toggle every tick
                s.ToneOut[v] ^= static_cast<uint8_t>(whole & 1);
                rest = 0;
            } else {
                if ((whole / period) & 1) s.ToneOut[v] ^= 1;
                rest = whole % period;
            }
            s.ToneCount[v] = (rest << 16) | (s.ToneCount[v] & 0xFFFF);
        }
    }
    s.NoiseCount += tickStep;
    uint32_t noisePeriod = p.noise;
    if (noisePeriod == 0) noisePeriod = 2;
    uint32_t noise = s.NoiseCount >> 16;
    if (noise >= noisePeriod) {
        // One draw however many periods have passed. Period 2 (R6 0 or 1) is the common case
        // of a song that does not use noise: no division for it.
        noise -= noisePeriod;
        if (noise >= noisePeriod) noise = noisePeriod == 2 ? noise & 1 : noise % noisePeriod;
        s.NoiseCount = (noise << 16) | (s.NoiseCount & 0xFFFF);
        s.NoiseOut = NoiseDraw(s.NoiseState);
    }
    uint32_t envPeriod = p.envelope;
    if (envPeriod == 0) envPeriod = 1;
    uint32_t env = static_cast<uint32_t>(s.EnvCount >> 32);
    if (env == 0) env += envPeriod;  // right after a restart: the first step is due at once
    if (env >= envPeriod) {
        uint32_t steps = env / envPeriod;
        env -= steps * envPeriod;
        EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, steps);
    }
    // The ticks of this sample become envelope steps at the next call, so the envelope trails
    // the tone and noise generators by one sample.
    s.EnvCount = ((static_cast<uint64_t>(env) << 32) | (s.EnvCount & 0xFFFFFFFFu)) +
                 (static_cast<uint64_t>(tickStep) << 16);
}

inline void TickGeneratorsFast(YmChipState& s) {
    TickGeneratorsFast(s, ReadPeriods(s.Regs), s.TickStep);
}

}  // namespace plinkbox
