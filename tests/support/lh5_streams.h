// Hand-made LH5 streams and LHA headers for the decoder tests, written from the stream layout
// rather than by the packer under test.
//
// FixedCodeStream codes literals and matches with one fixed set of tables: literals and match
// lengths 3..254 in 9 bits, lengths 255 and 256 in 8 bits, distance codes 0..11 in 4 bits and
// 12, 13 in 3 bits. Alongside it keeps the bytes the tokens stand for, computed the plain way
// (copy byte by byte from `distance` back; before the first byte there are zeros).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/bit_writer.h"

namespace plinkbox::testing {

class FixedCodeStream {
public:
    void Literal(uint8_t byte);
    void Match(int length, int distance);  // length 3..256, distance 1..8192

    // One block holding every token so far (at most 65535).
    std::vector<uint8_t> Bytes() const;
    const std::vector<uint8_t>& Expected() const { return expected_; }
    size_t Tokens() const { return tokens_.size(); }

private:
    struct Token {
        int symbol;
        int distance;
    };
    std::vector<Token> tokens_;
    std::vector<uint8_t> expected_;
};

// Tokens that produce exactly `size` bytes: pseudo-random literals and matches of every length
// and distance, seeded.
FixedCodeStream RandomStream(size_t size, uint32_t seed);

// Level-0 archive: header with the member name, then `data`. `packedSize` defaults to the size
// of `data`.
std::vector<uint8_t> Level0Archive(const std::vector<uint8_t>& data, uint32_t unpackedSize,
                                   const std::string& name = "song.ym", int64_t packedSize = -1);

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
