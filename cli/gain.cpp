#include "cli/gain.h"

namespace plinkbox::cli {

namespace {

constexpr int64_t kOne = int64_t{1} << 30;
// 10^(1/200) and 10^(-1/200), a tenth of a decibel up and down, in 2.30 fixed point:
// 1.01157945425989852 * 2^30 = 1086175168.34 and 0.98855309465693886 * 2^30 = 1061450802.98,
// rounded.
constexpr int64_t kTenthUp = 1086175168;
constexpr int64_t kTenthDown = 1061450803;

}  // namespace

Gain::Gain(int tenthsOfDb) : factor_(kOne) {
    const int64_t step = tenthsOfDb >= 0 ? kTenthUp : kTenthDown;
    for (int i = 0; i < (tenthsOfDb >= 0 ? tenthsOfDb : -tenthsOfDb); ++i) {
        factor_ = (factor_ * step + (kOne >> 1)) >> 30;  // below 4.3e9 * 1.1e9: no overflow
    }
}

void Gain::Process(int16_t* samples, size_t count) {
    if (factor_ == kOne) return;
    const int64_t factor = factor_;
    uint64_t clipped = 0;
    for (size_t i = 0; i < count; ++i) {
        // |x| * factor stays below 2^15 * 2^32: exact in 64 bits; the shift is arithmetic (C++20).
        const int64_t y = (samples[i] * factor + (kOne >> 1)) >> 30;
        if (y > 32767 || y < -32768) {
            ++clipped;
            samples[i] = static_cast<int16_t>(y > 0 ? 32767 : -32768);
        } else {
            samples[i] = static_cast<int16_t>(y);
        }
    }
    clipped_ += clipped;
}

}  // namespace plinkbox::cli
