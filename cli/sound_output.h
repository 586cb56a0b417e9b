// Sound output for `plinkbox play`: 16-bit stereo PCM to a device, pushed by one thread.
//
//   std::string error;
//   std::unique_ptr<SoundOutput> out = OpenSoundOutput("default", 48000, error);
//   if (!out) fail(error);                       // "no sound device could be opened: ..."
//   while (...) out->Write(pcm, pairs, error);   // blocks while the device's buffer is full
//   out->Drain();                                // plays what is queued, then returns
//
// One implementation per platform, each in a file of its own (alsa_output.cpp, the only one so
// far); a build for a system without one gives an OpenSoundOutput that fails, saying so. An output
// is used by one thread at a time (the player's, while it streams). A Write blocks for at most
// about the length of what it is given beyond the device's buffer (100 ms). Nothing allocates after
// Open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plinkbox::cli {

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Queues `pairs` pairs (L,R interleaved); returns when all are queued. False with `error`
    // when the device failed for good (an underrun is recovered from, not a failure).
    virtual bool Write(const int16_t* pcm, size_t pairs, std::string& error) = 0;
    virtual void Drain() = 0;  // waits until everything queued has been heard
    virtual void Drop() = 0;   // forgets what is queued (a skip, a seek, quitting)
    virtual void Pause(bool on) = 0;
    virtual uint64_t Delay() = 0;  // pairs queued but not heard yet
    virtual uint32_t Rate() const = 0;
};

// Opens `device` (ALSA's name, "default" unless the user chose) at `rate`. Nothing with
// `error` when no device can be opened.
std::unique_ptr<SoundOutput> OpenSoundOutput(const std::string& device, uint32_t rate,
                                             std::string& error);

}  // namespace plinkbox::cli
