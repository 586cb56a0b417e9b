/*
 * Ties a FramePlayer to a parsed song, resets and rewinds its position and effect slots, rescales
 * its running timers and hands each fill to the procedure for the song's numeric type.
 * ResetPlayState clears every slot and position field, then RewindSong sets the type-specific
 * start.
 */
#include "sequencer/frame_player.h"

namespace plinkbox {

FramePlayer::FramePlayer() {
    FillSinusTable(SinusTable);
}

// SongData points at the bytes the song's span views, not at a copy of them; FramesToPlay is set
// so that every frame is played.
void FramePlayer::BindSong(const YmSong& song) {
    SongType = song.SongType();
    const std::span<const uint8_t> bytes = song.bytes();
    SongData = bytes.data();
    SongSize = static_cast<uint32_t>(bytes.size());
    FrameData = song.frameData;
    FrameCount = song.frameCount;
    LoopFrame = song.loopFrame;
    Interleaved = song.interleaved ? 1 : 0;
    Drums = song.drums;
    FramesToPlay = FrameCount;
}

// FrameClock is zeroed here and then, for types 2 and 3, set again by RewindSong to a full frame
// period.
void FramePlayer::ResetPlayState() {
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
    Finished = 0;
    CurrentFrame = 0;
    FrameClock = 0;
    RewindSong();
}

void FramePlayer::UnbindSong() {
    SongData = nullptr;  // the owner may free or replace the data it points into
    SongSize = 0;
    Drums.clear();
}

void FramePlayer::RewindSong() {
    // Types outside 0..3 leave the position and slots as they are.
    switch (SongType) {
        case 0:
        case 1:
            CurrentFrame = 0;
            break;
        case 2:
        case 3:
            CurrentFrame = 0;
            for (int s = 0; s < 2; ++s) {
                EffectVoice[s] = 0;
                EffectTimer[s] = 0.0;
                SidLevel[s] = 0;
                SinusStep[s] = 0;
            }
            // One whole frame period, so that the first fill decodes a frame at once.
            FrameClock = FramePeriod();
            FramePasses = 0;
            break;
        default:
            break;
    }
}

void FramePlayer::RescaleTimers(uint32_t from, uint32_t to) {
    const double f = from, t = to;
    // Division before multiplication: from 44100 to 48000, a timer at 441 steps becomes 441 /
    // 44100 * 48000 = 480.
    auto rescale = [&](double& x) { x = x / f * t; };
    for (int s = 0; s < 2; ++s) {
        rescale(EffectPeriod[s]);
        rescale(EffectTimer[s]);
    }
    rescale(FrameClock);
}

void Fill(FramePlayer& p, YmChip& chip) {
    if (p.SongData == nullptr) return;
    // Types 0 and 1 share one procedure; any other type fills nothing.
    switch (p.SongType) {
        case 0:
        case 1:
            return FillFromYm3(p, chip);
        case 2:
            return FillFromYm5(p, chip);
        case 3:
            return FillFromYm6(p, chip);
        default:
            return;
    }
}

}  // namespace plinkbox
