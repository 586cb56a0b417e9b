// Song loading on the engine: LoadFile / LoadMemory load through the song loader
// (loader/song_loader.h) by the rules of the exported functions (EngineLoadOptions) and bind the
// song to the sequencer. The loader checks the song whole before anything is bound, so a
// refused file leaves nothing that could be played; the engine keeps the loaded song, whose
// bytes the sequencer reads, until the next load.
#include "common/error.h"
#include "engine/ym_engine.h"

namespace plinkbox {

void CYmEngine::BeginLoad() {
    // Loading never happens while the device plays: the fills read the song being replaced.
    Stop();
    // Nothing of the previous song may play from here on, also if loading raises.
    Loaded = false;
    sequencer.UnbindSong();
    loaded_.reset();
    LoadResult.Reset();
}

bool CYmEngine::FinishLoad(bool ok, LoadedSong& loaded) {
    if (!ok) {
        // A file that exists but cannot be read is the caller's input/output error; every other
        // refusal is a song that does not play.
        if (LoadResult.failure == LoadFailure::ReadError) throw Error(LoadResult.message);
        return false;
    }
    loaded_ = std::move(loaded);
    sequencer.BindSong(loaded_->song);
    // Every song plays at 2 MHz and 50 Hz, whatever its header records.
    SetChipClock(kDefaultChipClock);
    BuildVolumeTables();
    ComputeDuration();
    sequencer.LoopFrame = loaded_->song.loopFrame;
    Loaded = true;
    return true;
}

bool CYmEngine::LoadFile(const std::string& name) {
    BeginLoad();
    LoadedSong loaded;
    const bool ok = LoadSongFile(name, EngineLoadOptions(), loaded, LoadResult);
    return FinishLoad(ok, loaded);
}

bool CYmEngine::LoadMemory(std::span<const uint8_t> archive, const std::string& name) {
    BeginLoad();
    LoadedSong loaded;
    const bool ok = LoadSongBytes(archive, name, EngineLoadOptions(), loaded, LoadResult);
    return FinishLoad(ok, loaded);
}

}  // namespace plinkbox
