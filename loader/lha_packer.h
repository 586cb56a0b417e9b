// The packer: YM file bytes -> an LHA archive that the song loader and other LHA
// tools unpack.
//
// EncodeLh compresses with -lh5- (or -lh6-, -lh7-: the same coding over a 32 or 64 KiB window):
// LZ77 (hash chains, one step of lazy matching, matches of 3..256 bytes), cut into blocks that
// each carry their own canonical Huffman codes for the 510 literal/length symbols and the
// distance codes. PackLhaArchive wraps the member in a level-0 LHA header (header checksum,
// CRC-16 of the original bytes) followed by the end-of-archive zero byte; with -lh0- the bytes
// are stored as they are. Both are pure functions of their input: the same bytes always give the
// same archive. Memory: the input, the archive, and a few hundred KiB of tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "loader/bit_writer.h"
#include "loader/lha_header.h"

namespace plinkbox {

// CRC-16 as LHA stores it: polynomial 0x8005 reflected (0xA001), initial value 0.
uint16_t LhaCrc16(std::span<const uint8_t> data);

// Appends the compressed stream to `out`; `method` is Lh5, Lh6 or Lh7.
void EncodeLh(BitWriter& out, std::span<const uint8_t> data, LhaMethod method);
std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data);

// `memberName` is stored as given (at most 233 bytes, plinkbox::Error otherwise); `dosTime` is the
// MS-DOS time stamp (date in the high 16 bits); the default is 1 January 2000, 00:00.
inline constexpr uint32_t kDefaultLhaTime = ((2000u - 1980u) << 25) | (1u << 21) | (1u << 16);
std::vector<uint8_t> PackLhaArchive(std::span<const uint8_t> data, const std::string& memberName,
                                    uint32_t dosTime = kDefaultLhaTime,
                                    LhaMethod method = LhaMethod::Lh5);

}  // namespace plinkbox
