// CYmEngine: the player object. It owns the song record, the output blocks and every setting,
// and derives the timing values from the chip clock, the output rate and the 50 Hz frame rate.
//
// Order of calls: construct (defaults: 44100 Hz, oversampled, A left / B centre / C right,
// volume 255, no song) -> settings (SetSampleRate, SetQuality, SetStereoMode, SetVolume) ->
// load a song -> Rewind -> FillBuffer once per output block. Settings that change timing
// (SetSampleRate, SetChipClock, SetOversampling) are made while nothing is being filled;
// SetStereoMode and SetVolume may be called at any time from one thread.
//
// Units: a chip tick is eight chip-clock periods (ChipClock / 8 per second). A render step is a
// tick when oversampling, an output sample when not; frame and effect timers count render steps.
// Every round(...) is to nearest with ties to even, after computing in long double in the order
// the formula is written (see RoundHalfEven).
//
// There is one engine per process in practice: the chip (chip/ym_chip.h) is process-wide, and
// the most recently constructed engine is ActiveEngine, through which the wave-out callback
// finds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/wave_out.h"
#include "loader/load_status.h"
#include "loader/ym_decruncher.h"
#include "loader/ym_song.h"

namespace plinkbox {

// Nearest integer, ties to even, in the current (default) rounding mode.
int64_t RoundHalfEven(long double value);

class CYmEngine {
public:
    static constexpr uint32_t kBlockBytes = 65280;  // one output block
    static constexpr uint32_t kBlockValues = kBlockBytes / 2;

    CYmEngine();
    ~CYmEngine();
    CYmEngine(const CYmEngine&) = delete;
    CYmEngine& operator=(const CYmEngine&) = delete;

    // Settings and timing.
    void SetDefaults();
    void SetSampleRate(uint8_t code);   // 0: 11025 Hz, 1: 22050 Hz, else 44100 Hz
    void SetChipClock(uint32_t clock);  // ignored outside 1000000..3000000 Hz
    void SetOversampling(uint8_t flag); // rescales the running timers to the new step unit
    void SetQuality(uint8_t code);      // 0: direct, 1: oversampled, else unchanged
    void SetLoop(uint8_t flag) { Loop = flag; }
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
    // Song loading (engine/engine_load.cpp). LoadFile stops playback, unpacks the archive and
    // parses the song; false leaves no song loaded and LoadResult says why. Files that cannot be
    // opened or read raise plinkbox::Error. LoadMemory does the same with an archive in memory.
    bool LoadFile(const std::string& name);
    bool LoadMemory(std::span<const uint8_t> archive, const std::string& name);
    bool ParseSong();  // the unpacked song -> song fields; false: refused (LoadResult says why)
    static uint32_t SwapBytes(uint32_t value, int count);  // reverses the lowest `count` bytes

    // ---- Fields -------------------------------------------------------------------------
    CYmSong Song;
    CYmDecruncher Decruncher;       // owns the unpacked song the players read
    uint8_t Oversampling = 0;       // 1: oversampled, 0: direct
    uint8_t Loaded = 0;             // a song is loaded and may be played
    uint8_t StereoMode = 0;         // preset 0..7 last chosen
    WaveOutDevice* Device = &DefaultWaveOut();  // where Play streams to
    WaveOutHandle WaveOut = nullptr;            // the open device while playing
    uint16_t SampleRate = 0;        // 11025, 22050 or 44100
    uint32_t ChipClock = 0;         // Hz
    std::atomic<bool> Playing{false};
    uint8_t Finished = 0;           // a song without loop has played its last frame
    std::unique_ptr<int16_t[]> Buffer1;
    std::unique_ptr<int16_t[]> Buffer2;
    WaveHeader Header1;             // Buffer1's header; dwUser is the block's retired flag
    WaveHeader Header2;
    // From a successful open until the Stop (or Play's clean-up) that owns the device is done
    // with it, whichever thread runs it; Play and Stop wait for it to clear.
    std::atomic<bool> DeviceInUse{false};
    // Play is still filling and queuing its two blocks; a callback that comes early waits.
    std::atomic<bool> Starting{false};
    int32_t DurationMs = 0;
    std::atomic<uint32_t> BytesPlayed{0};  // the callback adds, the host may read
    uint8_t SongType = 0;           // 0 YM2/YM3, 1 YM3b, 2 YM5, 3 YM6, 4 unrecognised
    uint32_t TotalBytes = 0;
    uint16_t TicksPerFrame = 0;
    uint16_t SamplesPerFrame = 0;
    uint32_t FrameRate = 0;         // millihertz; always 50000
    YmHeader SongHeader;
    uint32_t CurrentFrame = 0;
    uint32_t FrameCount = 0;
    uint32_t FrameData = 0;         // offset of the register data in the unpacked song
    // The unpacked song as the frame players read it: set by the loader once the song has been
    // checked (every frame inside it, LoopFrame < FrameCount), owned by the unpacker.
    const uint8_t* SongData = nullptr;
    uint32_t SongSize = 0;
    uint32_t LoopFrame = 0;
    uint8_t Loop = 0;
    uint8_t PanAL = 0, PanAR = 0, PanBL = 0, PanBR = 0, PanCL = 0, PanCR = 0;
    uint8_t BitsPerSample = 0;      // always 16
    int32_t Channels = 0;           // always 2
    uint32_t FramesPlayed = 0;
    uint32_t FramesToPlay = 0;
    uint8_t Volume = 0;
    uint8_t VolumeMax = 0;
    std::vector<DrumEntry> Drums;

    // Effect slots of YM5/YM6 playback, one of each per slot.
    uint8_t EffectVoice[2] = {};    // 0 off, 1..3 voice A..C
    uint8_t EffectPrediv[2] = {};   // timer predivisor index 0..7 (0 = stopped)
    uint8_t EffectKind[2] = {};     // 0 SID voice, 1 DigiDrum, 2 Sinus SID, 3 Sync Buzzer
    int32_t DrumPos[2] = {};
    uint8_t EffectValue[2] = {};
    uint8_t SidLevel[2] = {};
    double EffectTimer[2] = {};     // render steps since the slot's last event
    double EffectPeriod[2] = {};    // render steps between events

    double TicksPerFrameExact = 0;
    double FrameClock = 0;          // render steps accumulated toward the next frame
    double SamplesPerFrameExact = 0;
    uint8_t SinusTable[16][8] = {};
    int32_t SinusStep[2] = {};
    uint64_t NextSlice = 0;         // 32.32 render steps
    int32_t TimerClock = 0;         // Hz, ChipClock * 1.25

    // The loaded song's fill procedure (sequencer/): fills OutBuffer from its start, leaves
    // the values written in Chip.OutPos and sets Finished when a song without loop has ended.
    using FillProc = void (*)(CYmEngine&);
    FillProc FillBuffer = nullptr;

    LoadStatus LoadResult;          // why the last load failed; failure None after a success

private:
    void BeginLoad();
    bool FinishLoad(bool unpacked, const std::string& name);
    void UpdateTickStep();
    void UpdateTicksPerFrame();
    void UpdateSamplesPerFrame();
};

// The engine most recently constructed, null when none exists.
extern std::atomic<CYmEngine*> ActiveEngine;

}  // namespace plinkbox
