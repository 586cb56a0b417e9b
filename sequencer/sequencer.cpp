/*
 * Ties a Sequencer to a parsed song, resets and rewinds its position and effect slots, rescales
 * its running timers and dispatches each fill to the procedure of the song's YmVersion.
 * ResetPlayState clears every slot field and the position, then RewindSong sets the version's
 * start, whose frame clock counts chip ticks or output samples as the oversampled flag says.
 */
#include "sequencer/sequencer.h"

namespace plinkbox {

Sequencer::Sequencer() {
    FillSinusTable(SinusTable);
}

void Sequencer::BindSong(const YmSong& song) {
    Version = song.version;
    const std::span<const uint8_t> bytes = song.bytes();
    SongData = bytes.data();
    SongSize = static_cast<uint32_t>(bytes.size());
    FrameData = song.frameData;
    FrameCount = song.frameCount;
    LoopFrame = song.loopFrame;
    Interleaved = song.interleaved;
    Drums = song.drums;
    FramesToPlay = FrameCount;
}

// `oversampled` only reaches RewindSong, where for YM5/YM6 it picks TicksPerFrameExact (true) or
// SamplesPerFrameExact (false) as the starting FrameClock.
void Sequencer::ResetPlayState(bool oversampled) {
    for (int s = 0; s < 2; ++s) {
        EffectVoice[s] = EffectPrediv[s] = EffectValue[s] = SidLevel[s] = 0;
        SlotKind[s] = EffectKind::SidVoice;
        DrumPos[s] = 0;
        SinusStep[s] = 0;
        EffectTimer[s] = EffectPeriod[s] = 0.0;
    }
    NextSlice = 0;
    FramePasses = 0;
    FramesPlayed = 0;
    Finished = false;
    CurrentFrame = 0;
    FrameClock = 0;
    RewindSong(oversampled);
}

void Sequencer::UnbindSong() {
    SongData = nullptr;  // the owner may free or replace the data it points into
    SongSize = 0;
    Drums.clear();
}

void Sequencer::RewindSong(bool oversampled) {
    // Reset before the switch, so every version starts at frame 0; YM2, YM3 and YM3b need nothing
    // more.
    CurrentFrame = 0;
    switch (Version) {
        case YmVersion::Ym2:
        case YmVersion::Ym3:
        case YmVersion::Ym3b:
            break;
        case YmVersion::Ym5:
        case YmVersion::Ym6:
            for (int s = 0; s < 2; ++s) {
                EffectVoice[s] = 0;
                EffectTimer[s] = 0.0;
                SidLevel[s] = 0;
                SinusStep[s] = 0;
            }
            // One whole frame period, so that the first fill decodes a frame at once.
            FrameClock = FramePeriod(oversampled);
            FramePasses = 0;
            break;
    }
}

void Sequencer::RescaleTimers(uint32_t from, uint32_t to) {
    const double f = from, t = to;
    // FrameClock is rescaled with the effect timers, so the share of the frame already counted
    // stays the same: 441 of an 882-step period becomes 480 of a 960-step one when 44100 becomes
    // 48000.
    auto rescale = [&](double& x) { x = x / f * t; };
    for (int s = 0; s < 2; ++s) {
        rescale(EffectPeriod[s]);
        rescale(EffectTimer[s]);
    }
    rescale(FrameClock);
}

void Fill(Sequencer& sequencer, YmChip& chip) {
    // Without bound data, as after UnbindSong, nothing is rendered and the chip's output is left
    // as it is.
    if (sequencer.SongData == nullptr) return;
    switch (sequencer.Version) {
        case YmVersion::Ym2:
        case YmVersion::Ym3:
        case YmVersion::Ym3b:
            return FillFromYm3(sequencer, chip);
        case YmVersion::Ym5:
            return FillFromYm5(sequencer, chip);
        case YmVersion::Ym6:
            return FillFromYm6(sequencer, chip);
    }
}

}  // namespace plinkbox
