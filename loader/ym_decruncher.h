// CYmDecruncher: unpacks the first member of an LHA archive, packed with -lh5-, into memory.
//
// Use: Unpack(file name) or UnpackMemory(bytes, name) -> true, then read UnpackedData and
// UnpackedSize (the whole YM file). The buffer belongs to the decruncher and stays until the
// next archive's header is accepted, a stream turns out damaged, or the decruncher is destroyed;
// the engine's digidrum list points into it.
//
// Input: a member header of level 0, 1 or 2 (byte 20), method "-lh5-"; the compressed data is
// read in 8192-byte blocks and fed MSB first through a 16-bit bit window. Output: LZ77 over an
// 8192-byte window; each block carries three canonical Huffman tables (19 length codes, 510
// literal/length symbols, 14 distance codes). The chunk buffer that receives each 8192 bytes of
// output is the window itself, so a match that does not fit a chunk is carried into the next.
//
// Results: false with Status saying why (missing file, not an archive, other method, refused
// size, damaged stream). A damaged stream leaves no UnpackedData; a refused header leaves the
// previous song's data in place. Files that cannot be opened or read, or are shorter than an
// LHA header (22 bytes), raise plinkbox::Error naming the file. One decruncher decodes one
// archive at a time; separate decrunchers share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "loader/load_status.h"

namespace plinkbox {

class CYmDecruncher {
public:
    static constexpr int32_t kMaxUnpackedSize = 64 << 20;  // larger members are refused
    static constexpr int kHeaderBytes = 22;                // fixed part of every member header

    CYmDecruncher() = default;
    CYmDecruncher(const CYmDecruncher&) = delete;
    CYmDecruncher& operator=(const CYmDecruncher&) = delete;

    bool Unpack(const std::string& name);
    // The same on an archive already in memory; `name` is used in messages only.
    bool UnpackMemory(std::span<const uint8_t> archive, const std::string& name);

    std::unique_ptr<uint8_t[]> UnpackedData;  // the unpacked member, UnpackedSize bytes
    int32_t UnpackedSize = 0;
    LoadStatus Status;                        // why the last Unpack returned false

    // Where the archive's bytes come from: a file or memory. Read returns fewer bytes than asked
    // only at the end of the input; a file that fails raises plinkbox::Error.
    class Input {
    public:
        virtual ~Input() = default;
        virtual void Seek(uint64_t offset) = 0;
        virtual size_t Read(uint8_t* to, size_t count) = 0;
    };

private:
    static constexpr int kWindow = 8192;
    static constexpr int kSymbols = 510;   // 256 literals + 254 match lengths 3..256
    static constexpr int kLengthCodes = 19;
    static constexpr int kDistanceCodes = 14;
    static constexpr int kNodes = 2 * kSymbols - 1;

    bool UnpackFrom(Input& input, const std::string& name);
    bool ReadHeader(Input& input, const std::string& name, uint64_t& dataStart,
                    int32_t& unpackedSize);
    void ReleaseData();

    uint8_t ReadByte();
    void ShiftBits(int n);
    uint16_t TakeBits(int n);
    void StartBits();
    void BuildTable(int n, const uint8_t* lengths, int width, uint16_t* lookup);
    void ReadLengthTable(int n, int countBits, int zeroRunAt);
    void ReadSymbolLengths();
    uint16_t DecodeSymbol();
    uint16_t DecodeDistance();
    void DecodeChunk(int count, uint8_t* buffer);
    void DecodeAll();
    void AppendOutput(const uint8_t* chunk, int count);

    Input* archive_ = nullptr;        // the open archive, only while Unpack runs
    uint8_t LhaHeader[kHeaderBytes] = {};
    int32_t OutTotal = 0;             // bytes appended to UnpackedData so far
    uint16_t BitWindow = 0;           // next 16 bits of the stream, next bit is bit 15
    uint16_t HeldByte = 0;            // input byte whose low HeldBits bits are not yet in the window
    uint16_t HeldBits = 0;
    uint8_t InBlock[kWindow] = {};
    uint16_t InPos = 0;               // 0: read a new block before the next byte
    uint16_t TreeLeft[kNodes] = {};   // tree nodes of all three tables, numbered from the table's
    uint16_t TreeRight[kNodes] = {};  // symbol count upward
    uint16_t AuxLookup[256] = {};     // 8-bit lookup: length codes, later distances
    uint8_t AuxLengths[20] = {};
    uint16_t SymbolLookup[4096] = {}; // 12-bit lookup of the literal/length symbols
    uint8_t SymbolLengths[kSymbols] = {};
    uint16_t BlockRemaining = 0;      // symbols left in the block; 0 in the stream means 65536
    bool DecodeError = false;
    uint32_t PackedLeft = 0;          // compressed bytes the bit reader may still take
    // A match cut off by the end of an output chunk: bytes still owed (<= 0: none) and the
    // window position of the next byte to copy. Members, so decrunchers are independent.
    int32_t PendingCopy = 0;
    uint16_t CopyFrom = 0;
};

}  // namespace plinkbox
