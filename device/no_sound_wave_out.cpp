// The platform's device in a build without sound output (Linux without ALSA): it opens nothing,
// and every open fails with a text that says why, so the exported play_ym and the command report
// it the way they report a missing sound device.
#include <cstdio>

#include "common/never_destroyed.h"
#include "device/wave_out.h"

namespace plinkbox {

namespace {

constexpr MmResult kNoSoundOutput = 1;

class NoSoundWaveOut final : public WaveOutDevice {
  public:
    MmResult Open(WaveOutHandle*, const PcmWaveFormat&, WaveOutProc, uintptr_t) override {
        return kNoSoundOutput;
    }
    MmResult PrepareHeader(WaveOutHandle, WaveHeader*, uint32_t) override { return kNoSoundOutput; }
    MmResult UnprepareHeader(WaveOutHandle, WaveHeader*, uint32_t) override { return kMmNoError; }
    MmResult Write(WaveOutHandle, WaveHeader*, uint32_t) override { return kNoSoundOutput; }
    MmResult Reset(WaveOutHandle) override { return kMmNoError; }
    MmResult Close(WaveOutHandle) override { return kMmNoError; }
    void ErrorText(MmResult, char* text, size_t size) override {
        std::snprintf(text, size,
                      "this build of Plinkbox has no sound output (built without ALSA)");
    }
};

}  // namespace

WaveOutDevice& PlatformWaveOut() {
    // Never destroyed, as the other platforms' devices (see wave_out.h).
    static NeverDestroyed<NoSoundWaveOut> device;
    return *device;
}

}  // namespace plinkbox
