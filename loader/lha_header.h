// The LHA member header reader of the song loader.
//
//   MemoryInput input(bytes);
//   LhaMember member;
//   switch (ReadLhaHeader(input, "song.lzh", kAcceptLh5, member, status)) { ... }
//   // Read: the input stands at member.dataStart; decode member.facts.packedSize bytes.
//
// Reads the header of the first member, levels 0, 1 and 2 (little-endian numbers):
//   0 header size (level 0/1: bytes after the first two; level 2: bytes 0-1 the whole header)
//   1 header checksum (not examined)   2 method "-lh5-"   7 packed size   11 unpacked size
//   15 time stamp   19 attribute   20 level   level 0/1: 21 name length, 22 name, then CRC-16;
//   level 2: 21 CRC-16, 23 OS id. Levels 1 and 2 end with a chain of extended headers, each
//   [type][data][size of the next], 0 ending it; type 0x01 holds the member's name. In level 1
//   the packed size counts the extended headers, which lie between the base header and the data.
//
// Outcomes: Read (member filled, input at the data); Refused (`status` says why: not an LHA
// header, a method outside `accepted`, a header level above 2, an unpacked size outside
// 1..64 MiB, or a damaged extended-header chain); CutShort (the input ends inside the fixed 22
// bytes or the level-1 chain: where the data starts is unknown). A header whose name, CRC or
// level-2 chain does not fit it is Read with `headerDamaged` set, for strict callers to refuse.
//
// A level-1 chain is read forward, link by link, with no seek; it is refused as damaged after
// kMaxLhaExtendedHeaders links or as soon as its total passes the packed size, so a hostile chain
// of millions of tiny links costs next to nothing. Thread-safe: no state of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "loader/archive_input.h"
#include "loader/load_status.h"

namespace plinkbox {

inline constexpr int32_t kMaxUnpackedSize = 64 << 20;  // larger members are refused
inline constexpr int kLhaFixedHeaderBytes = 22;        // the part every header level shares
inline constexpr int kMaxLhaExtendedHeaders = 64;      // real archives carry a handful

enum class LhaMethod : uint8_t { Lh0, Lh5, Lh6, Lh7 };
inline constexpr unsigned LhaMethodBit(LhaMethod m) {
    return 1u << static_cast<unsigned>(m);
}
inline constexpr unsigned kAcceptLh5 = LhaMethodBit(LhaMethod::Lh5);
inline constexpr unsigned kAcceptAllLha = LhaMethodBit(LhaMethod::Lh0) | kAcceptLh5 |
                                          LhaMethodBit(LhaMethod::Lh6) |
                                          LhaMethodBit(LhaMethod::Lh7);

// What an archive says about its first member, and what unpacking it found.
struct ArchiveFacts {
    std::string method;       // the five method bytes as stored, e.g. "-lh5-"
    int headerLevel = 0;      // 0, 1 or 2
    std::string memberName;   // as stored (8-bit, may hold a directory part)
    uint32_t packedSize = 0;  // the compressed data alone, extended headers excluded
    uint32_t unpackedSize = 0;
    bool hasCrc = false;       // a level-0 header may end before its CRC
    uint16_t storedCrc = 0;    // CRC-16 of the original bytes, as the header gives it
    uint16_t computedCrc = 0;  // CRC-16 of the bytes unpacked (set by the unpacker)
};

struct LhaMember {
    ArchiveFacts facts;
    LhaMethod method = LhaMethod::Lh5;
    uint64_t dataStart = 0;      // offset of the compressed data in the input
    bool headerDamaged = false;  // name, CRC or level-2 chain do not fit the header
};

enum class LhaHeaderResult { Read, Refused, CutShort };

// "-l??-" or "-L??-" at bytes 2..6 of what may be a member header.
bool LooksLikeLhaHeader(std::span<const uint8_t> start);

LhaHeaderResult ReadLhaHeader(ArchiveInput& input, const std::string& name, unsigned accepted,
                              LhaMember& member, LoadStatus& status);

}  // namespace plinkbox
