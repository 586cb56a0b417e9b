// Where an archive's bytes come from, for the LHA header reader and the decoders.
//
// Read returns fewer bytes than asked only at the end of the input. An input may also fail (a
// file layer's read error); such an input raises, and the reader and decoders let it pass. The
// header reader seeks once to the compressed data; the decoders only read forward.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace plinkbox {

class ArchiveInput {
  public:
    virtual ~ArchiveInput() = default;
    virtual void Seek(uint64_t offset) = 0;  // past the end is allowed: reads there return 0
    virtual size_t Read(uint8_t* to, size_t count) = 0;
};

// An archive already in memory; the caller keeps the bytes alive while it is read.
class MemoryInput final : public ArchiveInput {
  public:
    explicit MemoryInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    void Seek(uint64_t offset) override {
        pos_ = static_cast<size_t>(std::min<uint64_t>(offset, bytes_.size()));
    }
    size_t Read(uint8_t* to, size_t count) override {
        const size_t got = std::min(count, bytes_.size() - pos_);
        if (got != 0) std::memcpy(to, bytes_.data() + pos_, got);
        pos_ += got;
        return got;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace plinkbox
