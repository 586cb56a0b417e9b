// Hand-made LH5/LH6/LH7 streams and LHA headers for the decoder tests, written from the stream
// layout rather than by the packer under test.
//
// FixedCodeStream codes literals and matches with one fixed set of tables: literals and match
// lengths 3..254 in 9 bits, lengths 255 and 256 in 8 bits; distance codes, for -lh5- 0..11 in 4
// bits and 12, 13 in 3 bits, for -lh6- all 16 in 4 bits, for -lh7- 0..14 in 4 bits and 15, 16 in
// 5 bits. Alongside it keeps the bytes the tokens stand for, computed the plain way (copy byte
// by byte from `distance` back; before the first byte there are zeros).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/bit_writer.h"

namespace plinkbox::testing {

class FixedCodeStream {
  public:
    explicit FixedCodeStream(int windowBits = 13) : windowBits_(windowBits) {}  // 13, 15 or 16

    void Literal(uint8_t byte);
    void Match(int length, int distance);  // length 3..256, distance 1..window

    // One block holding every token so far (at most 65535).
    std::vector<uint8_t> Bytes() const;
    void Write(BitWriter& out) const;  // the same block, appended to a stream
    const std::vector<uint8_t>& Expected() const { return expected_; }
    size_t Tokens() const { return tokens_.size(); }

  private:
    struct Token {
        int symbol;
        int distance;
    };
    int windowBits_;
    std::vector<Token> tokens_;
    std::vector<uint8_t> expected_;
};

// Tokens that produce exactly `size` bytes: pseudo-random literals and matches of every length
// and distance the window allows, seeded.
FixedCodeStream RandomStream(size_t size, uint32_t seed, int windowBits = 13);

// Level-0 archive: header with the member name, then `data`. `packedSize` defaults to the size
// of `data`. The CRC is `crc`, or 0 (the exported functions' rules do not check it).
std::vector<uint8_t> Level0Archive(const std::vector<uint8_t>& data, uint32_t unpackedSize,
                                   const std::string& name = "song.ym", int64_t packedSize = -1,
                                   const std::string& method = "-lh5-", uint16_t crc = 0);

// The member of a level-0 archive `level0` (as PackLhaArchive writes) behind a level-1 or level-2
// header, with the extended headers `extended` (each: type byte and data) ahead of the name
// header, as LHA tools write them.
std::vector<uint8_t> Rewrapped(const std::vector<uint8_t>& level0, int level,
                               const std::vector<std::vector<uint8_t>>& extended = {});

// Stream of one block that uses single-symbol tables only: `count` copies of `byte`, no bits
// per symbol. `count` 0 in the size field stands for 65536.
void PutSingleSymbolBlock(BitWriter& out, uint16_t count, uint8_t byte);

// A scratch directory removed with everything in it at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

  private:
    std::string path_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace plinkbox::testing
