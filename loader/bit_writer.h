// BitWriter: collects bits most significant first into bytes, as an LH5 stream stores them.
//
// Put(count, value) appends the low `count` bits of value (count 0..32), highest first. Bytes()
// returns the stream so far with the last byte padded with zero bits; Take() does the same by
// handing over the buffer. A writer may start after bytes already in its buffer (an archive
// header), so the stream is written where it will stay. The LH encoder writes its blocks through
// it; tests use it to write hand-made streams for the decoder.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace plinkbox {

class BitWriter {
  public:
    BitWriter() = default;
    explicit BitWriter(std::vector<uint8_t> prefix) : bytes_(std::move(prefix)) {}

    void Put(int count, uint32_t value) {
        for (int bit = count - 1; bit >= 0; --bit) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> bit) & 1));
            if (++held_ == 8) {
                bytes_.push_back(acc_);
                acc_ = 0;
                held_ = 0;
            }
        }
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = bytes_;
        if (held_ != 0) out.push_back(static_cast<uint8_t>(acc_ << (8 - held_)));
        return out;
    }

    std::vector<uint8_t> Take() && {
        if (held_ != 0) bytes_.push_back(static_cast<uint8_t>(acc_ << (8 - held_)));
        held_ = 0;
        acc_ = 0;
        return std::move(bytes_);
    }

    uint64_t BitCount() const { return bytes_.size() * 8 + held_; }

  private:
    std::vector<uint8_t> bytes_;
    uint8_t acc_ = 0;
    int held_ = 0;
};

}  // namespace plinkbox
