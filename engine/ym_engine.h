// CYmEngine: the engine the seven exported entry points drive. It binds the song the song loader
// (loader/song_loader.h) loaded by the exported functions' rules, a sequencer (Sequencer: the
// song's frames, position and effect slots, and the timing values), a chip, the level tables,
// the output blocks and every setting, and derives the timing values from the chip clock, the
// output rate and the 50 Hz frame rate - the same loader, sequencer, chip, timing
// (engine/timing.h) and level tables (engine/stereo_volume.h) that Engine binds for the
// player API; what is its own is the two-block streaming to a wave device and the settings by
// code.
//
// Order of calls: construct (defaults: 44100 Hz, oversampled, A left / B centre / C right,
// volume 255, no song) -> settings (SetSampleRate, SetQuality, SetStereoMode, SetVolume) ->
// load a song -> Rewind -> FillBuffer once per output block (or Play, which streams to a wave
// device). Settings that change timing (SetSampleRate, SetChipClock, SetOversampling) are made
// while nothing is being filled; SetStereoMode and SetVolume may be called at any time from one
// thread, also while the device thread fills.
//
// Units: a chip tick is eight chip-clock periods (ChipClock / 8 per second). A render step is a
// tick when oversampling, an output sample when not; frame and effect timers count render steps.
// Every round(...) is to nearest with ties to even, of the exact value, in integers
// (engine/timing.h).
//
// Chips: an engine made with CYmEngine() has a chip of its own, so engines are independent of
// each other. The entry points make theirs on the one chip they keep for the whole process
// (CYmEngine(chip)), whose noise sequence runs on across songs and engines. Programs that want
// many songs at once use plinkbox::Player (include/plinkbox/player.hpp) instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chip/volume_tables.h"
#include "chip/ym_chip.h"
#include "device/wave_out.h"
#include "engine/timing.h"
#include "loader/load_status.h"
#include "loader/song_loader.h"
#include "sequencer/sequencer.h"

namespace plinkbox {

class CYmEngine;

// What fills the output blocks in place of the loaded song: tests and tools stand a source of
// known values in for the chip (CYmEngine::SetBlockSource), so that what reaches a device can be
// checked by position. A source is called on the host's thread and the device's, never on both
// at once, and must not allocate.
class BlockSource {
  public:
    virtual ~BlockSource() = default;
    // Fills `block` from its start with at most `capacity` values, left first, and returns how
    // many it wrote; sets engine.sequencer.Finished where its sound ends.
    virtual uint32_t FillBlock(CYmEngine& engine, int16_t* block, uint32_t capacity) = 0;
};

class CYmEngine {
  public:
    static constexpr uint32_t kBlockBytes = 65280;  // one output block
    static constexpr uint32_t kBlockValues = kBlockBytes / 2;
    static constexpr uint8_t BitsPerSample = 16;  // the output: 16-bit signed pairs, left first
    static constexpr int32_t Channels = 2;

    CYmEngine();                       // with a chip of its own
    explicit CYmEngine(YmChip& chip);  // on `chip`, which must outlive the engine
    ~CYmEngine();
    CYmEngine(const CYmEngine&) = delete;
    CYmEngine& operator=(const CYmEngine&) = delete;

    // Settings and timing.
    void SetDefaults();
    void SetSampleRate(uint8_t code);    // 0: 11025 Hz, 1: 22050 Hz, else 44100 Hz
    void SetChipClock(uint32_t clock);   // ignored outside 1000000..3000000 Hz
    void SetOversampling(uint8_t flag);  // rescales the running timers to the new step unit
    void SetQuality(uint8_t code);       // 0: direct, 1: oversampled, else unchanged
    void SetLoop(uint8_t flag) { sequencer.Loop = flag != 0; }  // 1: the song loops, 0: plays once
    void ComputeDuration();
    void Rewind();
    void ResetRenderState();

    // Offline rendering (engine/offline_render.cpp), no device involved: StartOffline rewinds
    // the loaded song as playback does; each RenderBlock then fills Buffer1 with the next block
    // (at most kBlockValues values, left first) and returns it, empty once a song without loop
    // has finished. Not while the engine plays.
    void StartOffline();
    std::span<const int16_t> RenderBlock();

    // Stereo placement and master volume (engine/stereo_volume.cpp).
    void BuildVolumeTables();
    void SetStereoMode(uint8_t preset);
    void SetVolume(uint8_t volume);

    // Wave output streaming (engine/wave_streaming.cpp). Play and Stop run on the host's
    // thread; both raise plinkbox::Error on a device failure.
    void Play();
    void Stop();
    void SetWaveDevice(WaveOutDevice& device) { Device = &device; }  // while not playing
    // Song loading (engine/engine_load.cpp). LoadFile stops playback and loads the song by the
    // exported functions' rules (EngineLoadOptions); false leaves no song loaded and LoadResult
    // says why. Files that cannot be opened or read raise plinkbox::Error. LoadMemory does the
    // same with an archive in memory.
    bool LoadFile(const std::string& name);
    bool LoadMemory(std::span<const uint8_t> archive, const std::string& name);
    // The loaded song and its archive's first member; null when no song is loaded.
    const LoadedSong* Song() const { return loaded_ ? &*loaded_ : nullptr; }

    // ---- Fields -------------------------------------------------------------------------
  private:
    YmChip OwnChip;  // unused when the engine runs on another chip
  public:
    YmChip& Chip;            // the chip this engine drives
    Sequencer sequencer;     // the song's frames, position, effect slots and timing
    VolumeTableBank Tables;  // the level tables its renderers read
    bool Loaded = false;     // a song is loaded and may be played
    uint8_t StereoMode = 0;  // preset 0..7 last chosen
    WaveOutDevice* Device = &PlatformWaveOut();  // where Play streams to (SetWaveDevice)
    WaveOutHandle WaveOut = nullptr;             // the open device while playing
    std::atomic<bool> Playing{false};
    std::unique_ptr<int16_t[]> Buffer1;
    std::unique_ptr<int16_t[]> Buffer2;
    WaveHeader Header1;  // Buffer1's header; dwUser is the block's retired flag
    WaveHeader Header2;
    // From a successful open until the Stop (or Play's clean-up) that owns the device is done
    // with it, whichever thread runs it; Play and Stop wait for it to clear.
    std::atomic<bool> DeviceInUse{false};
    // Play is still filling and queuing its two blocks; a callback that comes early waits.
    std::atomic<bool> Starting{false};
    int32_t DurationMs = 0;
    std::atomic<uint32_t> BytesPlayed{0};  // the callback adds, the host may read
    uint32_t TotalBytes = 0;
    uint8_t PanAL = 0, PanAR = 0, PanBL = 0, PanBR = 0, PanCL = 0, PanCR = 0;
    uint8_t Volume = 0;  // 0..255 of 255

    // Fills `block` (kBlockValues values) from its start with what the engine plays next and
    // returns the values written: a full block, or fewer where a song without loop ends (which
    // sets sequencer.Finished). It plays the loaded song through the sequencer on this engine's
    // chip, or asks the block source set with SetBlockSource. On the host's thread (Play,
    // offline rendering) and the device's (refills) alike, never on both at once.
    uint32_t FillBuffer(int16_t* block);
    // A source of blocks in place of the song (nullptr: the song). The source must outlive its
    // use; set while not playing.
    void SetBlockSource(BlockSource* source) { Source = source; }
    BlockSource* Source = nullptr;

    LoadStatus LoadResult;  // why the last load failed; failure None after a success

  private:
    void BeginLoad();
    bool FinishLoad(bool ok, LoadedSong& loaded);

    std::optional<LoadedSong> loaded_;  // the song the sequencer reads
};

// The rules the exported functions load by: only -lh5- archives, packed data cut short decoded
// on with zero bits, the member's CRC not checked (loader/song_loader.h).
constexpr LoadOptions EngineLoadOptions() {
    LoadOptions options;
    options.lh5Only = true;
    options.zeroBitsPastInput = true;
    return options;
}

}  // namespace plinkbox
