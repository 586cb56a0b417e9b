// "YM5!" and "YM6!": sixteen bytes per frame (R0-R13 and two timer counts), in one of two
// layouts, with spare register bits that arm the two effect slots.
//
//   interleaved (attribute bit 0 set)  register r of frame f at FrameData + r * FrameCount + f;
//                                      CurrentFrame counts frames
//   frame by frame                     at FrameData + 16 * f + r; CurrentFrame counts bytes
//
// The fill loop runs on the effect clock: each pass decodes a frame when one is due, fires the
// due effect events and renders the slice up to the next event or frame boundary.
#include "sequencer/effect_fields.h"
#include "sequencer/frame_common.h"
#include "sequencer/sequencer.h"

namespace plinkbox {

namespace {

// Tone and noise mixer bits of voice 1..3 (a set bit switches off).
constexpr uint8_t kVoiceMixerBits[4] = {0, 0x09, 0x12, 0x24};

// The sixteen bytes of the frame at CurrentFrame, in the song's layout.
FrameBytes BytesOfFrame(const Sequencer& sequencer) {
    return {sequencer.SongData + sequencer.FrameData + sequencer.CurrentFrame,
            sequencer.Interleaved ? sequencer.FrameCount : 1};
}

void NextFrame(Sequencer& sequencer) {
    sequencer.FramesPlayed++;
    sequencer.CurrentFrame += sequencer.Interleaved ? 1 : 16;
}

bool DrumPlaysOn(const Sequencer& sequencer, uint8_t voice) {
    return (sequencer.EffectVoice[0] == voice && sequencer.SlotKind[0] == EffectKind::DigiDrum) ||
           (sequencer.EffectVoice[1] == voice && sequencer.SlotKind[1] == EffectKind::DigiDrum);
}

// A drum stops when the song enables tone or noise on its voice.
void StopDrumIfMixed(Sequencer& sequencer, int slot, uint8_t mixer) {
    const uint8_t voice = sequencer.EffectVoice[slot];
    if (sequencer.SlotKind[slot] != EffectKind::DigiDrum || voice < 1 || voice > 3) return;
    if ((mixer & kVoiceMixerBits[voice]) != kVoiceMixerBits[voice]) sequencer.EffectVoice[slot] = 0;
}

// Timer period of a slot in render steps: predivisor * count / TimerClock seconds.
void SetTimerPeriod(Sequencer& sequencer, const YmChip& chip, int slot, uint8_t count) {
    if (count == 0 || sequencer.EffectPrediv[slot] == 0) {
        sequencer.EffectVoice[slot] = 0;  // timer stopped
    } else {
        const double stepsPerSecond = sequencer.StepsPerSecond(chip.Oversampled());
        // Three divisions in a row: a slot re-armed frame after frame with the same count (a
        // held note) takes the base it worked out last time, the same double.
        Sequencer::TimerBase& last = sequencer.LastTimerBase[slot];
        if (last.count != count || last.timerClock != sequencer.TimerClock ||
            last.stepsPerSecond != stepsPerSecond) {
            last = {count, sequencer.TimerClock, stepsPerSecond,
                    1.0 / ((static_cast<double>(sequencer.TimerClock) / count) / stepsPerSecond)};
        }
        sequencer.EffectPeriod[slot] =
            last.base * kTimerPredivisors[sequencer.EffectPrediv[slot] & 7];
    }
    // A timer already running keeps its phase unless the new period is shorter than it.
    if (sequencer.EffectTimer[slot] >= sequencer.EffectPeriod[slot])
        sequencer.EffectTimer[slot] = 0.0;
}

void ArmSlot(Sequencer& sequencer, const YmChip& chip, int slot, const EffectField& fx) {
    if (fx.voice == 0) {
        // SID voice, Sinus SID and Sync Buzzer last only while frames carry them; a drum plays
        // on to its end and fires its next sample at the start of the frame.
        if (sequencer.SlotKind[slot] != EffectKind::DigiDrum) sequencer.EffectVoice[slot] = 0;
        sequencer.EffectTimer[slot] = 0.0;
        sequencer.SidLevel[slot] = 0;
        return;
    }
    sequencer.SlotKind[slot] = fx.kind;
    sequencer.EffectVoice[slot] = fx.voice;
    sequencer.DrumPos[slot] = 0;  // a drum named again restarts from its first sample
    SetTimerPeriod(sequencer, chip, slot, fx.count);
}

// The volume byte of voice v (1..3) when an effect of `kind` in `slot` drives the voice: the
// byte is the effect's parameter, and the effect's events write the volume register.
void TakeEffectParameter(Sequencer& sequencer, YmChip& chip, int slot, EffectKind kind,
                         uint8_t voice, uint8_t x) {
    const int index = voice - 1;
    switch (kind) {
        case EffectKind::SidVoice:
        case EffectKind::SinusSid:
            sequencer.EffectValue[slot] = x & 0x0F;
            chip.FixVolume(index);
            break;
        case EffectKind::SyncBuzzer:
            // Bit 4 decides whether the voice follows the envelope; otherwise it is silent.
            sequencer.EffectValue[slot] = x & 0x0F;
            chip.Write(8 + index, x & 0x10);
            break;
        default:  // DigiDrum: the drum number
            sequencer.EffectValue[slot] = x & 0x1F;
            chip.FixVolume(index);
            break;
    }
}

// The passes of the effect clock up to the next frame boundary, planned at once and rendered
// as one grant whose writes fall at their passes' steps: the same output, register writes and
// state as StepEffects and RenderSlice pass after pass. Where the buffer fills, the fill stops
// after the pass that made the last step, as it stops after any slice that fills the buffer:
// the passes planned beyond it are taken back, and a pass cut short keeps its own rest of the
// grant (the next fill finishes it with RenderSlice).
void PlayPlannedPasses(Sequencer& sequencer, YmChip& chip, uint32_t maxPasses) {
    const EffectClockState before = sequencer.SaveEffectClock();
    const uint32_t fraction = chip.BudgetFraction();  // the whole part is spent
    const uint32_t passes = PlanEffectPasses(sequencer, chip, fraction, maxPasses);
    const EffectPlan& plan = sequencer.Plan;
    const uint64_t grant = plan.end[passes - 1];
    chip.GrantEvents(grant, plan.event, plan.events, plan.writes);
    if (!chip.OutputFull()) {
        // Every step made: the writes of passes without a step of their own apply now.
        chip.ApplyEventsLeft();
    } else {
        const uint32_t made = chip.Cut() ? chip.StepsMade() : static_cast<uint32_t>(grant >> 32);
        uint32_t pass = 0;
        while ((plan.end[pass] >> 32) < made) ++pass;
        if (pass + 1 < passes) {
            sequencer.RestoreEffectClock(before);
            ReplayEffectPasses(sequencer, chip, pass + 1);
        }
        const uint32_t start = pass == 0 ? 0 : static_cast<uint32_t>(plan.end[pass - 1] >> 32);
        const uint64_t end = plan.end[pass];
        if ((end >> 32) == made) {
            chip.Regrant(end & 0xFFFFFFFFu, 0, false);
        } else {
            chip.Regrant(end - (uint64_t{start} << 32), made - start, true);
        }
    }
    chip.EndEvents();
}

template <void (*Decode)(Sequencer&, YmChip&)>
void FillFromYm56(Sequencer& sequencer, YmChip& chip) {
    if (!BeginFill(sequencer, chip, RenderSlice)) return;
    const double framePeriod = sequencer.FramePeriod(chip.Oversampled());
    for (;;) {
        // A frame that has had all its passes ends where it is (FramePassBudget).
        if (sequencer.FramePasses >= sequencer.FramePassBudget) sequencer.FrameClock = framePeriod;
        if (sequencer.FrameClock >= framePeriod) {
            // Subtracting (not clearing) carries the overshoot into the next frame.
            sequencer.FrameClock -= framePeriod;
            sequencer.FramePasses = 0;
            Decode(sequencer, chip);
        }
        // After the song's last frame only one pass is played (the song ends after it).
        const bool lastPass = !sequencer.Loop && sequencer.FramesPlayed >= sequencer.FramesToPlay;
        // A skip goes through the frame's passes short of its target without planning them.
        if (chip.SkipLeft() != 0 && !lastPass && !chip.Cut() && chip.StepsMade() == 0)
            SkipEffectPasses(sequencer, chip);
        if (sequencer.FrameClock < framePeriod &&
            sequencer.FramePasses < sequencer.FramePassBudget) {
            PlayPlannedPasses(sequencer, chip, lastPass ? 1 : EffectPlan::kPasses);
        }
        if (!chip.Cut() && ReachedSongEnd(sequencer)) return;
        WrapToLoop(sequencer);
        if (sequencer.Finished || chip.OutputFull()) return;
    }
}

}  // namespace

void FillFromYm5(Sequencer& sequencer, YmChip& chip) {
    FillFromYm56<DecodeFrameYm5>(sequencer, chip);
}
void FillFromYm6(Sequencer& sequencer, YmChip& chip) {
    FillFromYm56<DecodeFrameYm6>(sequencer, chip);
}

void DecodeFrameYm6(Sequencer& sequencer, YmChip& chip) {
    const FrameBytes b = BytesOfFrame(sequencer);
    LoadPlainRegisters(chip, b);
    const EffectField fx1 = DecodeEffect(YmVersion::Ym6, b, 0);
    const EffectField fx2 = DecodeEffect(YmVersion::Ym6, b, 1);
    if (fx1.voice) sequencer.EffectPrediv[0] = fx1.predivisor;

    uint8_t mixer = b[7] & 0x3F;
    // Tone and noise off on a drum's voice.
    if (fx1.kind == EffectKind::DigiDrum && fx1.voice) mixer |= kVoiceMixerBits[fx1.voice];
    if (fx2.kind == EffectKind::DigiDrum && fx2.voice) mixer |= kVoiceMixerBits[fx2.voice];
    StopDrumIfMixed(sequencer, 0, mixer);
    StopDrumIfMixed(sequencer, 1, mixer);
    chip.Write(7, mixer);

    if (fx2.voice) sequencer.EffectPrediv[1] = fx2.predivisor;
    for (uint8_t voice = 1; voice <= 3; ++voice) {
        const uint8_t x = b[7 + voice];
        if (fx1.voice == voice) {
            TakeEffectParameter(sequencer, chip, 0, fx1.kind, voice, x);
        } else if (fx2.voice == voice) {
            TakeEffectParameter(sequencer, chip, 1, fx2.kind, voice, x);
        } else if (!DrumPlaysOn(sequencer, voice)) {
            chip.Write(7 + voice, x);  // while a drum plays, the frame's value is ignored
        }
    }
    ArmSlot(sequencer, chip, 0, fx1);
    ArmSlot(sequencer, chip, 1, fx2);
    NextFrame(sequencer);
}

// "YM5!": slot 0 is always a SID voice (R1 bit 6 restarts its phase), slot 1 always a drum.
void DecodeFrameYm5(Sequencer& sequencer, YmChip& chip) {
    const FrameBytes b = BytesOfFrame(sequencer);
    LoadPlainRegisters(chip, b);
    const EffectField sid = DecodeEffect(YmVersion::Ym5, b, 0);
    const EffectField drum = DecodeEffect(YmVersion::Ym5, b, 1);
    sequencer.EffectVoice[0] = sid.voice;
    sequencer.SlotKind[0] = sid.kind;
    if (sid.voice && sid.restart) sequencer.EffectTimer[0] = 0.0;
    const uint8_t drumVoice = drum.voice;
    sequencer.SlotKind[1] = drum.kind;
    if (sid.voice) sequencer.EffectPrediv[0] = sid.predivisor;

    uint8_t mixer = b[7] & 0x3F;
    if (drumVoice) {
        mixer |= kVoiceMixerBits[drumVoice];
    } else {
        StopDrumIfMixed(sequencer, 1, mixer);
    }
    chip.Write(7, mixer);

    if (drumVoice) sequencer.EffectPrediv[1] = drum.predivisor;
    for (uint8_t voice = 1; voice <= 3; ++voice) {
        const uint8_t x = b[7 + voice];
        if (sequencer.EffectVoice[0] == voice) {
            sequencer.EffectValue[0] = x & 0x0F;
            chip.FixVolume(voice - 1);
        } else if (drumVoice == voice) {
            sequencer.EffectValue[1] = x & 0x1F;
            chip.FixVolume(voice - 1);
        } else if (sequencer.EffectVoice[1] != voice) {
            chip.Write(7 + voice, x);
        }
    }

    if (sequencer.EffectVoice[0] == 0) {
        sequencer.EffectTimer[0] = 0.0;
        sequencer.SidLevel[0] = 0;
    } else {
        SetTimerPeriod(sequencer, chip, 0, sid.count);
    }
    if (drumVoice == 0) {
        sequencer.EffectTimer[1] =
            0.0;  // a drum still playing fires its next sample at the frame start
    } else {
        sequencer.EffectVoice[1] = drumVoice;
        sequencer.DrumPos[1] = 0;
        SetTimerPeriod(sequencer, chip, 1, drum.count);
    }
    NextFrame(sequencer);
}

}  // namespace plinkbox
