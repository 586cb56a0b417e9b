// The wave output seam: the handful of wave-out operations the engine streams through, with the
// block header and done-callback semantics of the Windows multimedia interface.
//
// Order of calls: Open (PCM format + callback) -> PrepareHeader on each block -> Write queues a
// block -> the device plays queued blocks in order and hands each one back on a thread of its
// own: kWhdrDone set, kWhdrInQueue cleared, then the callback with kWomDone and the header as
// param1 -> Write again to requeue ... -> Reset hands every queued block back at once ->
// UnprepareHeader on each block -> Close. Every operation returns a result code, 0 = success;
// ErrorText turns a nonzero code into the device's own wording.
//
// Providers: winmm (Windows builds; its callbacks relayed to a thread of the device's own),
// ALSA (Linux, "default" PCM), and any other a program supplies (the suite's test device). A
// WaveOutDevice object is a front for one kind of output; each Open makes an independent stream,
// identified by its handle.
// The header's dwFlags word is shared between the device thread and its users: every access
// outside winmm itself goes through the atomic helpers below. Nothing here reads an environment
// variable or a file: an engine streams to the platform's device unless its owner hands it
// another (CYmEngine::SetWaveDevice).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PLINKBOX_WAVE_CALLBACK __stdcall
#else
#define PLINKBOX_WAVE_CALLBACK
#endif

namespace plinkbox {

using MmResult = uint32_t;  // 0 = success; any other value is the provider's code
inline constexpr MmResult kMmNoError = 0;

// Messages and header flags, with the values of the Windows multimedia interface.
inline constexpr uint32_t kWomOpen = 0x3BB;   // 955
inline constexpr uint32_t kWomClose = 0x3BC;  // 956
inline constexpr uint32_t kWomDone = 0x3BD;   // 957
inline constexpr uint32_t kWhdrDone = 0x01;
inline constexpr uint32_t kWhdrPrepared = 0x02;
inline constexpr uint32_t kWhdrInQueue = 0x10;

// The block header, field for field the platform's WAVEHDR (the winmm provider passes it on
// unchanged; winmm_wave_out.cpp checks the layout). lpNext belongs to the device while the
// block is queued: the Linux and test devices chain their queue through it.
struct WaveHeader {
    char* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
    WaveHeader* lpNext = nullptr;
    uintptr_t reserved = 0;
};

// The 16-byte PCM format record (WAVEFORMAT + wBitsPerSample; no extra-size field).
struct PcmWaveFormat {
    uint16_t wFormatTag = 1;  // PCM
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
};
static_assert(sizeof(PcmWaveFormat) == 16);

struct WaveOutStream;  // opaque: one open stream of a provider
using WaveOutHandle = WaveOutStream*;

// The callback: device, message, the instance value given to Open, param1 (the header for
// kWomDone), param2. Called on the device's thread; it must not throw.
using WaveOutProc = void(PLINKBOX_WAVE_CALLBACK*)(WaveOutHandle device, uint32_t message,
                                                  uintptr_t instance, uintptr_t param1,
                                                  uintptr_t param2);

class WaveOutDevice {
  public:
    virtual ~WaveOutDevice() = default;

    virtual MmResult Open(WaveOutHandle* device, const PcmWaveFormat& format, WaveOutProc callback,
                          uintptr_t instance) = 0;
    virtual MmResult PrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) = 0;
    // Unpreparing a header that is not prepared succeeds and does nothing.
    virtual MmResult UnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) = 0;
    virtual MmResult Write(WaveOutHandle device, WaveHeader* header, uint32_t size) = 0;
    virtual MmResult Reset(WaveOutHandle device) = 0;
    // Fails while blocks are queued. May be called from inside the callback.
    virtual MmResult Close(WaveOutHandle device) = 0;
    // The device's text for `code`, zero-terminated, truncated to `size` characters.
    virtual void ErrorText(MmResult code, char* text, size_t size) = 0;
};

// The platform's own output: winmm on Windows, ALSA elsewhere. Built on first use and never
// destroyed, so an engine that stops while the process exits (the entry points' player, a
// program's static engine) still has its device, whatever the order of static destruction.
WaveOutDevice& PlatformWaveOut();

// dwFlags is written by the device thread and read by the callback and by the thread that
// queues blocks; these helpers make every such access atomic.
inline uint32_t LoadFlags(const WaveHeader& h) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(h.dwFlags)).load();
}
inline void StoreFlags(WaveHeader& h, uint32_t flags) {
    std::atomic_ref<uint32_t>(h.dwFlags).store(flags);
}
inline void SetFlagBits(WaveHeader& h, uint32_t bits) {
    std::atomic_ref<uint32_t>(h.dwFlags).fetch_or(bits);
}
inline void ClearFlagBits(WaveHeader& h, uint32_t bits) {
    std::atomic_ref<uint32_t>(h.dwFlags).fetch_and(~bits);
}

}  // namespace plinkbox
