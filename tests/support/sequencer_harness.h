// A sequencer with a chip of its own, for the sequencer's tests: a song (laid out by hand as a
// RawSong, or an archive) loaded by the song loader, the timing of a 2 MHz chip and 50 Hz frames at
// a chosen output rate, the level tables of A left / B centre / C right at full volume, and a block
// to fill.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "chip/volume_tables.h"
#include "chip/ym_chip.h"
#include "common/song_timing.h"
#include "engine/stereo_volume.h"
#include "engine/timing.h"
#include "loader/song_loader.h"
#include "sequencer/sequencer.h"
#include "tests/support/raw_song.h"

namespace plinkbox::testing {

class SequencerHarness {
  public:
    static constexpr uint32_t kBlockValues = 32640;

    SequencerHarness() { BuildLevelTables(tables_, PresetPanLevels(1), 255); }
    SequencerHarness(const SequencerHarness&) = delete;
    SequencerHarness& operator=(const SequencerHarness&) = delete;

    // Loads `song` to play at `rate` Hz, oversampled or direct, on a fresh chip (noise state 0),
    // from its start and without loop. Raises if the loader refuses it.
    void Load(const RawSong& song, bool oversampled, uint32_t rate) {
        LoadArchive(RawSongArchive(song), oversampled, rate);
    }
    // The same with a song's archive.
    void LoadArchive(std::span<const uint8_t> archive, bool oversampled, uint32_t rate) {
        sequencer.UnbindSong();
        LoadStatus status;
        if (!LoadSongBytes(archive, "song.lzh", LoadOptions{}, loaded_, status))
            throw std::runtime_error("song refused: " + status.message);
        sequencer.BindSong(loaded_.song);
        chip = YmChip();
        chip.SetTables(&tables_);
        SetTiming(sequencer, chip, rate, kDefaultChipClock, kDefaultFrameRate);
        chip.SetOversampled(oversampled);
        chip.Rewind();
        chip.ResetRenderState(block_.data());
        sequencer.ResetPlayState(oversampled);
        sequencer.Loop = false;
    }

    // One fill of the sequencer into a block with room for `limit` values; what it wrote.
    std::vector<int16_t> Fill(uint32_t limit = kBlockValues) {
        chip.SetOutput(block_.data(), limit);
        plinkbox::Fill(sequencer, chip);
        return {block_.begin(), block_.begin() + chip.Written()};
    }

    Sequencer sequencer;
    YmChip chip;

  private:
    VolumeTableBank tables_;
    LoadedSong loaded_;  // the song the sequencer reads
    std::vector<int16_t> block_ = std::vector<int16_t>(kBlockValues);
};

}  // namespace plinkbox::testing
