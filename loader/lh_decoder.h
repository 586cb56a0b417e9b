// LhDecoder: the LH5, LH6 and LH7 decoders of LHA archives (one coding, three window sizes).
//
//   LhDecoder decoder;                       // ~30 KiB of tables: keep it off small stacks
//   LhDecoder::Outcome o = decoder.Decode(input, packedSize, LhaMethod::Lh5, out, size, true);
//
// The stream: LZ77 over a window of 8 KiB (-lh5-), 32 KiB (-lh6-) or 64 KiB (-lh7-), in blocks
// that each start with three canonical Huffman tables: 19 length codes, 510 literal/length
// symbols (256 literals, match lengths 3..256), and 14, 16 or 17 distance codes. Bits are read
// most significant first through a 16-bit window; the input is read forward in 8192-byte blocks,
// and after the packed size the stream goes on with zero bits. Output is produced one window at
// a time into a chunk buffer that is the window itself, so a match that does not fit a chunk is
// carried into the next.
//
// Decode writes exactly `size` bytes unless the stream is invalid (a code-length set that is not
// a complete prefix code, or counts and runs past their tables), which stops it, or the data
// runs out: the input ends before the packed size is read, or the stream needs bits past the
// packed size (the bit window reads at most 23 bits ahead, so a third byte fetched past the
// packed size means the stream itself went past it). How running out goes is the caller's
// choice: with stopAtInputEnd decoding stops there; without, it goes on with zero bytes
// (LoadOptions::zeroBitsPastInput). `intact` counts the output bytes decoded before any of this
// happened; bytes past it are not to be trusted (and not written when decoding stopped). A match
// reaching back before the first output byte reads zeros.
//
// A decoder holds its tables and decodes one stream at a time; separate decoders share nothing.
// Decode allocates the window once per call and nothing per block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/archive_input.h"
#include "loader/lha_header.h"

namespace plinkbox {

class LhDecoder {
  public:
    struct Outcome {
        bool invalid = false;     // the stream is not a valid LH stream
        bool inputEnded = false;  // the input ended inside the packed data
        bool overrun = false;     // the stream went on past the packed size
        size_t intact = 0;        // output bytes decoded before any of these; `size` when none
    };

    // `method` is Lh5, Lh6 or Lh7.
    Outcome Decode(ArchiveInput& input, uint32_t packedSize, LhaMethod method, uint8_t* out,
                   size_t size, bool stopAtInputEnd);

  private:
    static constexpr int kInBlock = 8192;
    static constexpr int kSymbols = 510;  // 256 literals + 254 match lengths 3..256
    static constexpr int kLengthCodes = 19;
    static constexpr int kNodes = 2 * kSymbols - 1;

    uint8_t ReadByte();
    void ShiftBits(int n);
    uint16_t TakeBits(int n);
    void StartBits();
    void BuildTable(int n, const uint8_t* lengths, int width, uint16_t* lookup);
    void ReadLengthTable(int n, int countBits, int zeroRunAt);
    void ReadSymbolLengths();
    uint16_t DecodeSymbol();
    uint32_t DecodeDistance();
    uint32_t DecodeChunk(uint32_t count, uint8_t* buffer);

    // The method's parameters.
    uint32_t WindowMask = 0;    // window size - 1
    int DistanceCodes = 0;      // 14, 16 or 17
    int DistanceCountBits = 0;  // 4 or 5

    ArchiveInput* archive_ = nullptr;  // the input, only while Decode runs
    uint16_t BitWindow = 0;            // next 16 bits of the stream, next bit is bit 15
    uint16_t HeldByte = 0;  // input byte whose low HeldBits bits are not yet in the window
    uint16_t HeldBits = 0;
    uint8_t InBlock[kInBlock] = {};
    uint16_t InPos = 0;               // 0: read a new block before the next byte
    uint16_t InValid = 0;             // bytes of InBlock the input filled
    uint16_t TreeLeft[kNodes] = {};   // tree nodes of all three tables, numbered from the table's
    uint16_t TreeRight[kNodes] = {};  // symbol count upward
    uint16_t AuxLookup[256] = {};     // 8-bit lookup: length codes, later distances
    uint8_t AuxLengths[20] = {};
    uint16_t SymbolLookup[4096] = {};  // 12-bit lookup of the literal/length symbols
    uint8_t SymbolLengths[kSymbols] = {};
    uint16_t BlockRemaining = 0;  // symbols left in the block; 0 in the stream means 65536
    bool DecodeError = false;
    uint32_t PackedLeft = 0;  // compressed bytes the bit reader may still take
    // A match cut off by the end of an output chunk: bytes still owed (<= 0: none) and the
    // window position of the next byte to copy.
    int32_t PendingCopy = 0;
    uint32_t CopyFrom = 0;
    size_t OutTotal = 0;      // output bytes of the chunks before the current one
    bool InputEnded = false;  // a byte inside the packed size was missing
    uint8_t PastPacked = 0;   // zero bytes fed to the bit reader past the packed size
    bool Overrun = false;     // ... three of them: the stream has gone past it
    bool EndMarked = false;   // Intact records where the data ran out
    bool StopAtInputEnd = false;
    bool Stopped = false;
    size_t Intact = 0;
};

}  // namespace plinkbox
