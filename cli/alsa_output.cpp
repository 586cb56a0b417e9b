// SoundOutput through ALSA: every ALSA call of the command is in this file.
#include <alsa/asoundlib.h>

#include <cerrno>

#include "cli/sound_output.h"

namespace plinkbox::cli {

namespace {

// ALSA prints its own diagnostics to standard error while it searches its configuration; the
// command reports a failure itself, in one line, so ALSA's are not wanted on the terminal.
extern "C" void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput final : public SoundOutput {
  public:
    AlsaOutput(snd_pcm_t* pcm, uint32_t rate) : pcm_(pcm), rate_(rate) {}
    ~AlsaOutput() override { snd_pcm_close(pcm_); }

    bool Write(const int16_t* pcm, size_t pairs, std::string& error) override {
        while (pairs > 0) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, pcm, pairs);
            if (n >= 0) {
                pcm += 2 * static_cast<size_t>(n);
                pairs -= static_cast<size_t>(n);
                continue;
            }
            if (n == -EAGAIN || n == -EINTR) continue;
            // -EPIPE (an underrun: the device ran dry while we were away) and -ESTRPIPE (the
            // system was suspended) are recovered by preparing the device again.
            const int recovered = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            if (recovered < 0) {
                error = std::string("the sound device failed: ") + snd_strerror(recovered);
                return false;
            }
        }
        return true;
    }

    void Drain() override { snd_pcm_drain(pcm_); }

    void Drop() override {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }

    void Pause(bool on) override {
        // Devices that cannot pause lose what they hold instead, and start afresh on resume.
        if (snd_pcm_pause(pcm_, on ? 1 : 0) < 0) {
            if (on) {
                snd_pcm_drop(pcm_);
            }
            snd_pcm_prepare(pcm_);
        }
    }

    uint64_t Delay() override {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0;
        return static_cast<uint64_t>(delay);
    }

    uint32_t Rate() const override { return rate_; }

  private:
    snd_pcm_t* pcm_;
    uint32_t rate_;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSoundOutput(const std::string& device, uint32_t rate,
                                             std::string& error) {
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    int code = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (code < 0) {
        error = "no sound device could be opened (" + device + "): " + snd_strerror(code);
        return nullptr;
    }
    // 100 ms of buffer: keys act quickly, and a loaded machine still keeps up. ALSA resamples
    // when the device does not run at the song's rate.
    code = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1,
                              100000);
    if (code < 0) {
        snd_pcm_close(pcm);
        error = "the sound device (" + device + ") cannot play " + std::to_string(rate) +
                " Hz 16-bit stereo: " + snd_strerror(code);
        return nullptr;
    }
    return std::make_unique<AlsaOutput>(pcm, rate);
}

}  // namespace plinkbox::cli
