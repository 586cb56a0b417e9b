// Frame sequencing: a sequencer walks one song frame by frame, loads each frame's registers
// into a chip and has the chip's renderer produce the frame's share of output.
//
//   Sequencer sequencer;                  // the owner sets the timing (FrameTiming, SetTiming)
//   sequencer.BindSong(song);
//   sequencer.ResetPlayState(chip.Oversampled());   // at the start of the song
//   chip.SetOutput(block, n);
//   Fill(sequencer, chip);                // fills the block from its start; chip.Written() values
//
// Fill runs the fill procedure of the song's version:
//   FillFromYm3  "YM2!", "YM3!", "YM3b": 14 register rows; one render per frame.
//   FillFromYm5  "YM5!" and
//   FillFromYm6  "YM6!": 16 registers per frame, two timer-driven effect slots. The effect
//                clock runs pass by pass (StepEffects: the due events, then a slice up to the
//                next event or frame boundary); a frame's passes are planned at once
//                (PlanEffectPasses) and rendered as one grant whose events are register writes
//                at their passes' steps - the output and state of rendering each pass's slice
//                in turn (RenderSlice).
//
// One call fills one output block from its start; a frame cut by a full block is finished first
// by the next call. The timing values (FrameTiming) belong to the owner, which derives them from
// the output rate and the chip clock and changes them only between fills. A sequencer reads
// the song in place; its owner keeps the song alive and unchanged while it is bound. Nothing here
// allocates while filling, locks or reports errors: the loader has already checked that every
// frame lies inside the song data. One thread at a time drives a sequencer and its chip.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "chip/ym_chip.h"
#include "loader/ym_song.h"
#include "sequencer/effect_fields.h"

namespace plinkbox {

// What the owner derives from the output rate, the chip clock and the frame rate. Times of the
// fill procedures and effect timers count render steps: chip ticks when the chip renders
// oversampled (YmChip::Oversampled, which the sequencer reads from the chip it fills), output
// samples when not.
struct FrameTiming {
    uint32_t SampleRate = 0;  // Hz
    uint32_t ChipClock = 0;   // Hz
    int32_t TimerClock = 0;   // Hz, ChipClock * 1.25
    uint32_t FrameRate = 0;   // millihertz
    uint32_t TicksPerFrame = 0;
    uint32_t SamplesPerFrame = 0;
    double TicksPerFrameExact = 0;
    double SamplesPerFrameExact = 0;
    uint32_t FramePassBudget = 0;  // the most passes of the effect clock a frame gets
};

// The most passes of the effect clock one frame gets (FrameTiming::FramePassBudget) is never
// below this. A timer fires at most TimerClock / 4 times a second (its shortest period is 4
// counts): 12,500 times in a 50 Hz frame at the 2.5 MHz a 2 MHz chip gives its timers, 18,750
// at the 3.75 MHz of a 3 MHz chip. An event takes at most two passes (a period that is no whole
// number of steps can leave the timer one bit short of it, and the next pass covers that bit),
// the frame boundary as many, so at 50 Hz the two slots need fewer than 2^17; a longer frame (a
// lower frame rate) or a faster timer gets twice what it can need (engine/timing.h), so that a
// stuck frame costs the same per second of song at every timing. The double arithmetic the
// fill procedures compute in (IEEE 754, rounded to 53 bits to nearest:
// common/fpu_environment.h) never comes near that; a frame that has had them all without
// reaching its boundary - one whose timers no arithmetic can move on - ends there at once, so
// that no render or seek runs on without making progress.
inline constexpr uint32_t kFramePassBudget = uint32_t{1} << 17;

// The passes of the effect clock planned ahead, up to a frame boundary (PlanEffectPasses): each
// pass's events as register writes at the step where its slice starts, and where each pass
// ends, so that one render grant covers them all.
struct EffectPlan {
    static constexpr uint32_t kPasses = 256;
    uint32_t passes = 0;
    uint32_t events = 0;
    uint8_t writes = 0;                 // what the events may touch (YmChip::EventWrites)
    uint64_t end[kPasses] = {};         // 32.32 steps from the grant's start once pass k is made
    ChipEvent event[2 * kPasses] = {};  // at most one per slot and pass
};

// What a pass of the effect clock changes in a sequencer, to go back to a planned pass.
struct EffectClockState {
    uint8_t voice[2];
    uint8_t sidLevel[2];
    int32_t drumPos[2];
    int32_t sinusStep[2];
    double timer[2];
    double frameClock;
    uint64_t nextSlice;
    uint32_t framePasses;
};

// What one skip has learnt of the frames whose passes it took whole (SkipEffectPasses): for each
// timing a frame started from (the frame clock, the running slots' timers and periods, a drum's
// samples left), how its passes went - their length, the clocks after them, each slot's writes
// and where its last one fell. The effect clock is exact double arithmetic, so the same start
// gives the same passes, bit for bit, whatever the events write; a song that repeats itself (a
// bar that comes back with its effects restarted, a looped song seeking past its loop) has its
// repeats timed from here instead of event by event, the writes worked out from its own slots.
// The table is allocated once, by the constructor; Forget starts a new skip (the timing or the
// song may have changed) without touching it. Owned by the sequencer's owner; one thread at a
// time, like the sequencer.
class EffectSkipMemo {
  public:
    static constexpr uint32_t kEntries = 4096;  // frame starts one skip remembers; then no more
    struct Start;  // a frame's timing as it starts (sequencer/effects.cpp)
    struct Entry;  // what its passes did
    // An open-addressed index (twice as many places as entries, so probes stay short) into the
    // entries in the order they were learnt; the index is small enough to stay in cache, and a
    // start not seen before costs no visit to the entries.
    struct Place;

    EffectSkipMemo();
    ~EffectSkipMemo();
    EffectSkipMemo(const EffectSkipMemo&) = delete;
    EffectSkipMemo& operator=(const EffectSkipMemo&) = delete;

    void Forget();
    uint64_t Hits() const { return hits_; }  // frames taken from here since the last Forget

    // The entry learnt for `start` (whose hash is `tag`), or nullptr; then `place` is where it
    // goes if it is learnt now (nullptr when this skip can learn no more).
    const Entry* Find(const Start& start, uint32_t tag, Place*& place);
    Entry& Learn(Place& place, uint32_t tag);

  private:
    static constexpr uint32_t kPlaces = 2 * kEntries;
    std::unique_ptr<Place[]> places_;
    std::unique_ptr<Entry[]> entries_;
    uint32_t used_ = 0;
    uint32_t generation_ = 1;
    uint64_t hits_ = 0;
};

struct Sequencer : FrameTiming {
    Sequencer();

    // ---- The song, as the fill procedures read it ---------------------------------------------
    YmVersion Version = YmVersion::Ym3;  // which fill procedure plays the song (Fill)
    // The song data (owned elsewhere): every frame lies inside it, LoopFrame < FrameCount.
    const uint8_t* SongData = nullptr;
    uint32_t SongSize = 0;
    uint32_t FrameData = 0;  // offset of the register data in SongData
    uint32_t FrameCount = 0;
    uint32_t LoopFrame = 0;
    bool Interleaved = true;  // register-major frames (YM2/YM3 always; YM5/YM6 per header)
    std::vector<DrumEntry> Drums;
    // A song is bound.
    bool Playable() const { return SongData != nullptr; }

    // ---- Position ----------------------------------------------------------------------------
    uint32_t CurrentFrame = 0;  // frames (register-major) or bytes (frame by frame)
    uint32_t FramesPlayed = 0;
    uint32_t FramesToPlay = 0;
    bool Loop = false;
    bool Finished = false;  // a song without loop has played its last frame

    // ---- Effect slots of YM5/YM6 playback, one of each per slot -------------------------------
    uint8_t EffectVoice[2] = {};   // 0 off, 1..3 voice A..C
    uint8_t EffectPrediv[2] = {};  // timer predivisor index 0..7 (0 = stopped)
    EffectKind SlotKind[2] = {};   // the effect each slot plays
    int32_t DrumPos[2] = {};
    uint8_t EffectValue[2] = {};
    uint8_t SidLevel[2] = {};
    double EffectTimer[2] = {};   // render steps since the slot's last event
    double EffectPeriod[2] = {};  // render steps between events
    double FrameClock = 0;        // render steps accumulated toward the next frame
    uint8_t SinusTable[16][8] = {};
    int32_t SinusStep[2] = {};
    uint64_t NextSlice = 0;              // 32.32 render steps
    uint32_t FramePasses = 0;            // passes of the effect clock since the frame was decoded
    EffectPlan Plan;                     // the passes planned for the current grant
    EffectSkipMemo* SkipMemo = nullptr;  // the owner's, when skips may remember whole frames
    uint64_t EffectPasses = 0;  // passes of the effect clock run, replays too (an observer)
    // Per slot, the timer base (render steps per timer count) last worked out, and from what.
    struct TimerBase {
        uint8_t count = 0;  // 0: none yet
        int32_t timerClock = 0;
        double stepsPerSecond = 0;
        double base = 0;
    };
    TimerBase LastTimerBase[2];

    EffectClockState SaveEffectClock() const {
        return {{EffectVoice[0], EffectVoice[1]},
                {SidLevel[0], SidLevel[1]},
                {DrumPos[0], DrumPos[1]},
                {SinusStep[0], SinusStep[1]},
                {EffectTimer[0], EffectTimer[1]},
                FrameClock,
                NextSlice,
                FramePasses};
    }
    void RestoreEffectClock(const EffectClockState& c) {
        for (int s = 0; s < 2; ++s) {
            EffectVoice[s] = c.voice[s];
            SidLevel[s] = c.sidLevel[s];
            DrumPos[s] = c.drumPos[s];
            SinusStep[s] = c.sinusStep[s];
            EffectTimer[s] = c.timer[s];
        }
        FrameClock = c.frameClock;
        NextSlice = c.nextSlice;
        FramePasses = c.framePasses;
    }

    // Binds a parsed song: its frames, loop frame, layout and drums; every frame
    // is played (FramesToPlay = the frame count). The song's data must stay alive and unchanged
    // while it is bound (keep a copy of the YmSong).
    void BindSong(const YmSong& song);
    // Nothing to play: no song data.
    void UnbindSong();
    // The start of the bound song with every slot field cleared, as a new sequencer has them
    // (RewindSong keeps what the song's effects left in the fields it does not restart).
    void ResetPlayState(bool oversampled);
    // The song's part of a rewind: first frame, effect slots off, a frame due at once (a frame
    // period in the render steps of a chip that renders oversampled or not).
    void RewindSong(bool oversampled);
    // The running timers change unit from `from` to `to` render steps per second: x / from * to
    // in double arithmetic (run inside an FpuEnvironment).
    void RescaleTimers(uint32_t from, uint32_t to);
    // The frame period in render steps: chip ticks (oversampled) or output samples.
    double FramePeriod(bool oversampled) const {
        return oversampled ? TicksPerFrameExact : SamplesPerFrameExact;
    }
    // Render steps per second, likewise.
    double StepsPerSecond(bool oversampled) const {
        return oversampled ? static_cast<double>(ChipClock) / 8.0 : static_cast<double>(SampleRate);
    }
};

void FillFromYm3(Sequencer& sequencer, YmChip& chip);
void RenderFrame(Sequencer& sequencer, YmChip& chip);
void DecodeFrameYm3(Sequencer& sequencer, YmChip& chip);

void FillFromYm5(Sequencer& sequencer, YmChip& chip);
void FillFromYm6(Sequencer& sequencer, YmChip& chip);
void DecodeFrameYm5(Sequencer& sequencer, YmChip& chip);
void DecodeFrameYm6(Sequencer& sequencer, YmChip& chip);

// Fills the chip's output buffer from its start with the fill procedure of the bound song's
// version (nothing when the sequencer is not Playable).
void Fill(Sequencer& sequencer, YmChip& chip);

// Fills the Sinus SID level cycles: row r is eight steps of a sine between 0 and r.
void FillSinusTable(uint8_t table[16][8]);

// One pass of the effect clock: fires the due events into the chip's registers and sets
// NextSlice to the steps up to the next event or frame boundary.
void StepEffects(Sequencer& sequencer, YmChip& chip);
// Renders the slice of one pass (or finishes one a full buffer cut).
void RenderSlice(Sequencer& sequencer, YmChip& chip);

// A non-negative length in render steps as the 32.32 NextSlice: x * 2^32 rounded to nearest,
// ties to even, as std::nearbyint rounds it (the plain form StepEffects uses) in the rounding
// mode the fill procedures run in (to nearest: common/fpu_environment.h). The scaling by 2^32 is
// exact. Below 2^52 (any slice: at most a frame or a timer period long, far below 2^20 steps),
// adding 2^52 lands in [2^52, 2^53], where the doubles are exactly the integers, so the sum is
// the scaled length rounded to an integer - as nearbyint rounds - and subtracting 2^52 again is
// exact. That needs double arithmetic without excess precision (FLT_EVAL_METHOD 0: SSE2, not the
// x87); elsewhere the truncation and the remainder decide, also exact below 2^53.
inline uint64_t SliceOf(double steps) {
    const double scaled = steps * 4294967296.0;
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    constexpr double kTwo52 = 4503599627370496.0;
    if (scaled < kTwo52)
        return static_cast<uint64_t>(static_cast<int64_t>((scaled + kTwo52) - kTwo52));
#endif
    if (!(scaled < 9007199254740992.0)) return static_cast<uint64_t>(std::nearbyint(scaled));
    int64_t whole = static_cast<int64_t>(scaled);  // signed: one conversion instruction
    const double rest = scaled - static_cast<double>(whole);
    if (rest > 0.5 || (rest == 0.5 && (whole & 1))) ++whole;
    return static_cast<uint64_t>(whole);
}

// Runs passes of the effect clock into sequencer.Plan instead of the chip: up to `maxPasses` (and
// what is left of the frame's kFramePassBudget, at least one), stopping after the pass that reaches
// the frame boundary. `fraction` is the render budget's fraction (32.32, whole part 0) the first
// slice adds to. Returns the passes planned.
uint32_t PlanEffectPasses(Sequencer& sequencer, const YmChip& chip, uint32_t fraction,
                          uint32_t maxPasses);
// Skipping (the chip's skip under way, nothing owed and no buffer cut): the passes of the effect
// clock up to the frame boundary, each taken as a skipping render of its grant would take it,
// except the pass in which the skip would stop and those after it, which are left for
// PlanEffectPasses. Cheaper than planning them: nothing is recorded but the last envelope
// restart and the last level of each voice, which is all a skip keeps of them. With a SkipMemo,
// passes from a start the skip has seen before are not run again.
void SkipEffectPasses(Sequencer& sequencer, YmChip& chip);
// Runs `passes` passes again from a saved state, writing nothing (the chip has their writes).
void ReplayEffectPasses(Sequencer& sequencer, const YmChip& chip, uint32_t passes);

}  // namespace plinkbox
