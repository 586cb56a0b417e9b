#include "cli/dc_blocker.h"

namespace plinkbox::cli {

namespace {

// 2 pi * 5 Hz in 2.30 fixed point: 2 * 3.14159265358979 * 5 * 2^30 = 33731882183.6, rounded.
// Divided by the rate it is the coefficient's distance from 1; at 8000 Hz that is 0.0039
// (a = 0.99607), at 96000 Hz 0.00033: the corner stays at 5 Hz at every rate.
constexpr int64_t kTwoPiCorner = 33731882184;
constexpr int64_t kOne = int64_t{1} << 30;

int16_t Clamp16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

DcBlocker::DcBlocker(uint32_t rate)
    : a_(static_cast<int32_t>(kOne - (kTwoPiCorner + rate / 2) / rate)) {}

void DcBlocker::Process(int16_t* pcm, size_t pairs) {
    if (pairs == 0) return;
    if (!primed_) {
        previous_[0] = pcm[0];
        previous_[1] = pcm[1];
        state_[0] = state_[1] = 0;
        primed_ = true;
    }
    for (int c = 0; c < 2; ++c) {
        int32_t previous = previous_[c];
        int64_t y = state_[c];  // 48.16
        const int64_t a = a_;
        for (size_t i = 0; i < pairs; ++i) {
            int16_t& sample = pcm[2 * i + c];
            const int32_t x = sample;
            // y = x minus a low-passed x, so |y| stays below the input's span, 2^16 (2^32 in
            // 48.16) and a * y below 2^62; the rounding shift is arithmetic (C++20).
            y = (int64_t{x - previous} << 16) + ((a * y + (int64_t{1} << 29)) >> 30);
            previous = x;
            sample = Clamp16((y + 0x8000) >> 16);
        }
        previous_[c] = previous;
        state_[c] = y;
    }
}

}  // namespace plinkbox::cli
