// The Windows wave device: the seam's operations are winmm's own, passed through unchanged.
// WaveHeader and PcmWaveFormat are laid out as WAVEHDR and PCMWAVEFORMAT (checked below), the
// handle is the HWAVEOUT, the callback has winmm's signature and calling convention, and the
// result codes and their texts are winmm's (waveOutGetErrorTextA).
#include <windows.h>
#include <mmsystem.h>

#include <cstddef>
#include <cstdio>

#include "device/wave_out.h"

namespace plinkbox {

static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR));
static_assert(offsetof(WaveHeader, lpData) == offsetof(WAVEHDR, lpData));
static_assert(offsetof(WaveHeader, dwBufferLength) == offsetof(WAVEHDR, dwBufferLength));
static_assert(offsetof(WaveHeader, dwUser) == offsetof(WAVEHDR, dwUser));
static_assert(offsetof(WaveHeader, dwFlags) == offsetof(WAVEHDR, dwFlags));
static_assert(offsetof(WaveHeader, dwLoops) == offsetof(WAVEHDR, dwLoops));
static_assert(offsetof(WaveHeader, lpNext) == offsetof(WAVEHDR, lpNext));
static_assert(sizeof(PcmWaveFormat) == sizeof(PCMWAVEFORMAT));
static_assert(kWomOpen == MM_WOM_OPEN && kWomClose == MM_WOM_CLOSE && kWomDone == MM_WOM_DONE);
static_assert(kWhdrDone == WHDR_DONE && kWhdrPrepared == WHDR_PREPARED && kWhdrInQueue == WHDR_INQUEUE);

namespace {

HWAVEOUT Native(WaveOutHandle device) { return reinterpret_cast<HWAVEOUT>(device); }
WAVEHDR* Native(WaveHeader* header) { return reinterpret_cast<WAVEHDR*>(header); }

class WinmmWaveOut final : public WaveOutDevice {
public:
    MmResult Open(WaveOutHandle* device, const PcmWaveFormat& format, WaveOutProc callback,
                  uintptr_t instance) override {
        HWAVEOUT handle = nullptr;
        // The 16-byte PCM record is passed where winmm's prototype names WAVEFORMATEX: for
        // WAVE_FORMAT_PCM winmm does not read the extra-size field.
        const MMRESULT rc = waveOutOpen(&handle, WAVE_MAPPER,
                                        reinterpret_cast<const WAVEFORMATEX*>(&format),
                                        reinterpret_cast<DWORD_PTR>(callback), instance,
                                        CALLBACK_FUNCTION);
        *device = reinterpret_cast<WaveOutHandle>(handle);
        return rc;
    }
    MmResult PrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override {
        return waveOutPrepareHeader(Native(device), Native(header), size);
    }
    MmResult UnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override {
        return waveOutUnprepareHeader(Native(device), Native(header), size);
    }
    MmResult Write(WaveOutHandle device, WaveHeader* header, uint32_t size) override {
        return waveOutWrite(Native(device), Native(header), size);
    }
    MmResult Reset(WaveOutHandle device) override { return waveOutReset(Native(device)); }
    MmResult Close(WaveOutHandle device) override { return waveOutClose(Native(device)); }
    void ErrorText(MmResult code, char* text, size_t size) override {
        if (size == 0) return;
        if (waveOutGetErrorTextA(code, text, static_cast<UINT>(size)) != MMSYSERR_NOERROR) {
            std::snprintf(text, size, "wave output error %u", static_cast<unsigned>(code));
        }
    }
};

}  // namespace

WaveOutDevice& PlatformWaveOut() {
    static WinmmWaveOut device;
    return device;
}

}  // namespace plinkbox
