// --gain: the output made louder or softer by a number of decibels, -60.0..+12.0 in tenths.
//
//   Gain gain(-35);                // -3.5 dB
//   gain.Process(pcm, 2 * pairs);  // in place; samples past 16 bits are clipped and counted
//   if (gain.Clipped() > 0) warn();
//
// The factor, 10^(dB/20), is worked out once in 2.30 fixed point by integer steps of a tenth of
// a decibel (within 2e-7 of the exact factor, so a full-scale sample lands within 0.007 of a step
// of its exact value), and each sample is scaled in integers, rounded to nearest (halves up), so
// that every platform and compiler writes the same samples. 0 dB is the factor 1 exactly: the
// samples pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plinkbox::cli {

inline constexpr int kMinGainTenths = -600;
inline constexpr int kMaxGainTenths = 120;

class Gain {
  public:
    explicit Gain(int tenthsOfDb);

    void Process(int16_t* samples, size_t count);
    uint64_t Clipped() const { return clipped_; }  // samples that went past -32768..32767
    int64_t Factor() const { return factor_; }     // 2.30

  private:
    int64_t factor_;  // 2.30
    uint64_t clipped_ = 0;
};

}  // namespace plinkbox::cli
