// The Linux wave device: QueuedWaveOut over ALSA's "default" PCM. Result codes are positive
// errno / ALSA error numbers (the negated return values of the ALSA calls); their text is
// snd_strerror's.
//
// The stream's thread writes each block in chunks of one period with blocking writes, so a
// Reset or Close is noticed within one period; an underrun (-EPIPE) or a suspend (-ESTRPIPE)
// is recovered with snd_pcm_recover and the chunk written again, -EAGAIN is retried after
// waiting for room. A failure that recovery cannot mend ends the stream's output: later
// Writes are refused with that code.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/never_destroyed.h"
#include "device/queued_wave_out.h"

namespace plinkbox {

namespace {

constexpr unsigned kLatencyUs = 200000;  // ALSA ring: 0.2 s, well under one 0.37 s block

MmResult CodeOf(int alsaResult) {
    return static_cast<MmResult>(-alsaResult);
}

class AlsaSink final : public BlockSink {
  public:
    AlsaSink(snd_pcm_t* pcm, snd_pcm_uframes_t chunkFrames, uint32_t frameBytes)
        : pcm_(pcm), chunkFrames_(chunkFrames), frameBytes_(frameBytes) {}

    void PlayBlock(const char* data, uint32_t bytes,
                   const std::atomic<bool>& interrupted) override {
        if (failure_.load() != kMmNoError) return;
        snd_pcm_uframes_t left = bytes / frameBytes_;
        while (left > 0 && !interrupted.load()) {
            const snd_pcm_uframes_t chunk = std::min(left, chunkFrames_);
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, chunk);
            if (written == -EAGAIN) {
                snd_pcm_wait(pcm_, 100);  // a timeout or error here is met by the next write
                continue;
            }
            if (written < 0) {
                // -EPIPE (underrun), -ESTRPIPE (suspended), -EINTR: recoverable; the chunk
                // is written again.
                const int recovered = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
                if (recovered < 0) {
                    failure_.store(CodeOf(recovered));
                    return;
                }
                continue;
            }
            data += static_cast<size_t>(written) * frameBytes_;
            left -= static_cast<snd_pcm_uframes_t>(written);
            held_ = true;
        }
    }

    void Discard() override {
        // Drop what ALSA holds and make the PCM ready for the next write. A failure here shows
        // at the next write, which recovers or marks the stream failed.
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        held_ = false;
    }

    MmResult Finish() override {
        // Let the last blocks handed back be heard before the PCM goes away (a song that ends
        // closes the device right after its last block was written). A drain that fails loses
        // at most that tail; the close below is what Close reports.
        if (held_ && failure_.load() == kMmNoError) snd_pcm_drain(pcm_);
        const int rc = snd_pcm_close(pcm_);
        return rc < 0 ? CodeOf(rc) : kMmNoError;
    }

    MmResult Failure() const override { return failure_.load(); }

  private:
    snd_pcm_t* pcm_;
    snd_pcm_uframes_t chunkFrames_;
    uint32_t frameBytes_;
    bool held_ = false;  // written since the last Discard; only the stream's thread uses it
    std::atomic<MmResult> failure_{kMmNoError};
};

class AlsaWaveOut final : public QueuedWaveOut {
  public:
    ~AlsaWaveOut() override { ShutDownStreams(); }

    void ErrorText(MmResult code, char* text, size_t size) override {
        if (size == 0) return;
        std::snprintf(text, size, "%s", snd_strerror(-static_cast<int>(code)));
    }

  protected:
    MmResult CodeFor(QueueFailure failure) override {
        switch (failure) {
            case QueueFailure::kInvalidHandle:
                return EBADF;
            case QueueFailure::kStillPlaying:
                return EBUSY;
            case QueueFailure::kNoMemory:
                return ENOMEM;
            case QueueFailure::kInvalidParameter:
            case QueueFailure::kUnprepared:
                break;
        }
        return EINVAL;
    }

    MmResult OpenSink(const PcmWaveFormat& format, std::unique_ptr<BlockSink>& sink) override {
        if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels == 0 ||
            format.nSamplesPerSec == 0 || format.nBlockAlign != format.nChannels * 2) {
            return EINVAL;
        }
        snd_pcm_t* pcm = nullptr;
        int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
        if (rc < 0) return CodeOf(rc);
        rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                format.nChannels, format.nSamplesPerSec, 1, kLatencyUs);
        snd_pcm_uframes_t bufferFrames = 0;
        snd_pcm_uframes_t periodFrames = 0;
        if (rc >= 0) rc = snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
        if (rc < 0) {
            snd_pcm_close(pcm);
            return CodeOf(rc);
        }
        if (periodFrames == 0) periodFrames = 1024;
        sink = std::make_unique<AlsaSink>(pcm, periodFrames, format.nBlockAlign);
        return kMmNoError;
    }
};

}  // namespace

WaveOutDevice& PlatformWaveOut() {
    // Never destroyed: see wave_out.h.
    static NeverDestroyed<AlsaWaveOut> device;
    return *device;
}

}  // namespace plinkbox
