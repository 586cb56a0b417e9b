// The DC blocker: the AC coupling of a real machine's output stage, applied to the chip's
// unipolar samples (0..32767, a fifth of full scale on average) so that a file or a speaker gets
// a signal centred on zero and no click where playback starts.
//
//   DcBlocker dc(44100);
//   dc.Process(pcm, pairs);   // in place, L,R interleaved, block after block
//
// A first-order high-pass, y[n] = x[n] - x[n-1] + a * y[n-1], with its corner at 5 Hz (well
// below the lowest tone the chip plays, clock / 16 / 4095: 30.5 Hz at 2 MHz, 15.3 Hz at the
// lowest clock a song may record, 1 MHz). It runs in integers
// only (a in 2.30 fixed point, y in 48.16), so every platform and compiler computes the same
// samples. The first sample primes the filter: a song that starts at a level starts at 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plinkbox::cli {

class DcBlocker {
  public:
    explicit DcBlocker(uint32_t rate);

    // Filters `pairs` stereo pairs in place.
    void Process(int16_t* pcm, size_t pairs);
    // Forgets the past: the next sample primes the filter again (after a seek).
    void Reset() { primed_ = false; }
    int32_t Coefficient() const { return a_; }  // 2.30

  private:
    int32_t a_;  // 2.30: 1 - 2 pi fc / rate
    bool primed_ = false;
    int32_t previous_[2] = {};  // x[n-1] per channel
    int64_t state_[2] = {};     // y[n-1] per channel, 48.16
};

}  // namespace plinkbox::cli
