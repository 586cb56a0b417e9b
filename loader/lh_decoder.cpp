#include "loader/lh_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plinkbox {

LhDecoder::Outcome LhDecoder::Decode(ArchiveInput& input, uint32_t packedSize, LhaMethod method,
                                     uint8_t* out, size_t size, bool stopAtInputEnd) {
    // Window bits and distance codes: the distance table has one code per window bit plus one,
    // and its count field grows to 5 bits once 4 no longer hold it.
    const int windowBits = method == LhaMethod::Lh7 ? 16 : method == LhaMethod::Lh6 ? 15 : 13;
    WindowMask = (1u << windowBits) - 1;
    DistanceCodes = windowBits + 1;
    DistanceCountBits = windowBits == 13 ? 4 : 5;

    archive_ = &input;
    DecodeError = false;
    PackedLeft = packedSize;
    InPos = 0;
    InValid = 0;
    OutTotal = 0;
    InputEnded = false;
    PastPacked = 0;
    Overrun = false;
    EndMarked = false;
    StopAtInputEnd = stopAtInputEnd;
    Stopped = false;
    Intact = 0;
    // Zeroed, so a match reaching back before the first output byte reads zeros.
    std::vector<uint8_t> chunk(WindowMask + 1, 0);
    StartBits();
    BlockRemaining = 0;
    PendingCopy = 0;
    for (size_t remaining = size; remaining > 0;) {
        const auto len = static_cast<uint32_t>(std::min<size_t>(remaining, WindowMask + 1));
        const uint32_t made = DecodeChunk(len, chunk.data());
        std::memcpy(out + OutTotal, chunk.data(), made);
        OutTotal += made;
        if (DecodeError || Stopped) break;
        remaining -= len;
    }
    archive_ = nullptr;

    Outcome outcome;
    outcome.invalid = DecodeError;
    outcome.inputEnded = EndMarked && InputEnded;
    outcome.overrun = EndMarked && Overrun;
    outcome.intact = EndMarked ? Intact : DecodeError ? OutTotal : size;
    return outcome;
}

// ---- Bit reader -------------------------------------------------------------------------------

uint8_t LhDecoder::ReadByte() {
    if (InPos == 0) {
        // A block cut short by the end of the input reads as zeros past its end, so what a
        // truncated archive decodes to never depends on an earlier archive.
        InValid = static_cast<uint16_t>(archive_->Read(InBlock, kInBlock));
        std::memset(InBlock + InValid, 0, kInBlock - InValid);
    }
    if (InPos >= InValid) InputEnded = true;  // a byte the packed size promised is not there
    const uint8_t b = InBlock[InPos];
    InPos = (InPos + 1) & (kInBlock - 1);
    return b;
}

void LhDecoder::ShiftBits(int n) {
    uint32_t window = (uint32_t{BitWindow} << n) & 0xFFFF;
    while (n > HeldBits) {
        n -= HeldBits;
        window |= (uint32_t{HeldByte} << n) & 0xFFFF;
        if (PackedLeft != 0) {
            // Past the packed size the stream goes on with zero bits; decoding stops on the
            // output count, never on the end of the input.
            --PackedLeft;
            HeldByte = ReadByte();
        } else {
            HeldByte = 0;
            // At most 23 bits are held ahead of the ones consumed: with a third byte past the
            // packed size, bits past it have been consumed.
            if (PastPacked < 3 && ++PastPacked == 3) Overrun = true;
        }
        HeldBits = 8;
    }
    HeldBits = static_cast<uint16_t>(HeldBits - n);
    window |= HeldByte >> HeldBits;
    BitWindow = static_cast<uint16_t>(window);
}

uint16_t LhDecoder::TakeBits(int n) {
    const uint16_t value = static_cast<uint16_t>(uint32_t{BitWindow} >> (16 - n));
    ShiftBits(n);
    return value;
}

void LhDecoder::StartBits() {
    BitWindow = 0;
    HeldByte = 0;
    HeldBits = 0;
    ShiftBits(16);
}

// ---- Code tables ------------------------------------------------------------------------------

// Builds the lookup table (`width` bits) and the tree nodes of the canonical code whose lengths
// are given: codes in order of length, and within a length in symbol order. Codes longer than
// `width` continue from their lookup entry as a path through TreeLeft/TreeRight, numbered from
// `n` upward. A length set that is not exactly a complete prefix code is a damaged stream.
void LhDecoder::BuildTable(int n, const uint8_t* lengths, int width, uint16_t* lookup) {
    uint32_t count[17] = {};
    uint32_t kraft = 0;  // sum of 2^(16 - length) over the used symbols, not truncated
    for (int s = 0; s < n; ++s) {
        const int length = lengths[s];
        if (length > 16) {
            DecodeError = true;
            return;
        }
        if (length != 0) {
            ++count[length];
            kraft += 1u << (16 - length);
        }
    }
    uint32_t start[18];
    start[1] = 0;
    for (int length = 1; length <= 16; ++length)
        start[length + 1] = (start[length] + (count[length] << (16 - length))) & 0xFFFF;
    // A complete code sums to exactly 65536, 0 in 16 bits. The 16-bit test alone would also pass
    // a set with no symbol, or one summing to 2 x 65536; those would leave lookup entries of an
    // earlier table in use or overfill the node arrays, so the untruncated sum must be 65536 too.
    if (start[17] != 0 || kraft != 0x10000) {
        DecodeError = true;
        return;
    }

    const int shift = 16 - width;
    uint32_t weight[17];
    for (int length = 1; length <= width; ++length) {
        start[length] >>= shift;
        weight[length] = 1u << (width - length);
    }
    for (int length = width + 1; length <= 16; ++length) weight[length] = 1u << (16 - length);

    // Entries from the first long code on are tree roots; a full table of short codes wraps to 0.
    const uint32_t firstRoot = start[width + 1] >> shift;
    if (firstRoot != 0) std::fill(lookup + firstRoot, lookup + (1u << width), uint16_t{0});

    uint32_t nextNode = static_cast<uint32_t>(n);
    for (int s = 0; s < n; ++s) {
        const int length = lengths[s];
        if (length == 0) continue;
        const uint32_t next = start[length] + weight[length];
        if (length <= width) {
            std::fill(lookup + start[length], lookup + next, static_cast<uint16_t>(s));
        } else {
            uint32_t k = start[length];
            uint16_t* slot = &lookup[k >> shift];
            for (int step = length - width; step > 0; --step) {
                if (*slot == 0) {
                    if (nextNode >= kNodes) {  // cannot happen for a complete code; kept as a guard
                        DecodeError = true;
                        return;
                    }
                    TreeLeft[nextNode] = 0;
                    TreeRight[nextNode] = 0;
                    *slot = static_cast<uint16_t>(nextNode++);
                }
                slot = (k & (1u << (15 - width))) ? &TreeRight[*slot] : &TreeLeft[*slot];
                k = (k << 1) & 0xFFFF;
            }
            *slot = static_cast<uint16_t>(s);
        }
        start[length] = next;
    }
}

// Reads the lengths of the length-code table (n 19, 5-bit count, zero run after entry 3) or of
// the distance table (n 14/16/17, 4- or 5-bit count, no zero run) into AuxLengths and builds
// AuxLookup.
void LhDecoder::ReadLengthTable(int n, int countBits, int zeroRunAt) {
    const int count = TakeBits(countBits);
    if (count == 0) {
        // One symbol, coded in zero bits: every lookup entry names it.
        const uint16_t only = TakeBits(countBits);
        if (only >= n) {
            DecodeError = true;
            return;
        }
        std::fill(std::begin(AuxLengths), std::end(AuxLengths), uint8_t{0});
        std::fill(std::begin(AuxLookup), std::end(AuxLookup), only);
        return;
    }
    if (count > n) {
        DecodeError = true;
        return;
    }
    int i = 0;
    while (i < count) {
        // 3 bits; 7 continues in unary: every further 1 bit adds one, a 0 bit ends it.
        int length = BitWindow >> 13;
        if (length == 7) {
            for (uint32_t mask = 1u << 12; mask != 0 && (BitWindow & mask) != 0; mask >>= 1)
                ++length;
        }
        if (length > 16) {
            DecodeError = true;
            return;
        }
        ShiftBits(length < 7 ? 3 : length - 3);
        AuxLengths[i++] = static_cast<uint8_t>(length);
        if (i == zeroRunAt) {
            const int zeros = TakeBits(2);
            if (i + zeros > n) {
                DecodeError = true;
                return;
            }
            for (int z = 0; z < zeros; ++z) AuxLengths[i++] = 0;
        }
    }
    std::fill(AuxLengths + i, AuxLengths + n, uint8_t{0});
    BuildTable(n, AuxLengths, 8, AuxLookup);
}

// Reads the 510 literal/length code lengths, themselves coded with the length-code table:
// 0 one zero, 1 a run of 3..18 zeros, 2 a run of 20..531 zeros, c > 2 the length c - 2.
void LhDecoder::ReadSymbolLengths() {
    const int count = TakeBits(9);
    if (count == 0) {
        const uint16_t only = TakeBits(9);
        if (only >= kSymbols) {
            DecodeError = true;
            return;
        }
        std::fill(std::begin(SymbolLengths), std::end(SymbolLengths), uint8_t{0});
        std::fill(std::begin(SymbolLookup), std::end(SymbolLookup), only);
        return;
    }
    if (count > kSymbols) {
        DecodeError = true;
        return;
    }
    int i = 0;
    while (i < count) {
        uint16_t c = AuxLookup[BitWindow >> 8];
        for (uint32_t mask = 1u << 7; c >= kLengthCodes; mask >>= 1)
            c = (BitWindow & mask) ? TreeRight[c] : TreeLeft[c];
        ShiftBits(AuxLengths[c]);
        if (c > 2) {
            SymbolLengths[i++] = static_cast<uint8_t>(c - 2);
            continue;
        }
        const int zeros = c == 0 ? 1 : c == 1 ? TakeBits(4) + 3 : TakeBits(9) + 20;
        if (i + zeros > kSymbols) {
            DecodeError = true;
            return;
        }
        std::fill(SymbolLengths + i, SymbolLengths + i + zeros, uint8_t{0});
        i += zeros;
    }
    std::fill(SymbolLengths + i, SymbolLengths + kSymbols, uint8_t{0});
    BuildTable(kSymbols, SymbolLengths, 12, SymbolLookup);
}

uint16_t LhDecoder::DecodeSymbol() {
    if (BlockRemaining == 0) {
        BlockRemaining = TakeBits(16);
        ReadLengthTable(kLengthCodes, 5, 3);
        if (DecodeError) return 0;
        ReadSymbolLengths();
        if (DecodeError) return 0;
        ReadLengthTable(DistanceCodes, DistanceCountBits, -1);
        if (DecodeError) return 0;
    }
    --BlockRemaining;  // 16-bit: a block size of 0 stands for 65536 symbols
    uint16_t j = SymbolLookup[BitWindow >> 4];
    for (uint32_t mask = 1u << 3; j >= kSymbols; mask >>= 1)
        j = (BitWindow & mask) ? TreeRight[j] : TreeLeft[j];
    ShiftBits(SymbolLengths[j]);
    return j;
}

// Distance code j: 0 is the value 0, j > 0 is 2^(j-1) plus j - 1 further bits (values up to the
// window size - 1). The match starts value + 1 bytes back.
uint32_t LhDecoder::DecodeDistance() {
    uint16_t j = AuxLookup[BitWindow >> 8];
    for (uint32_t mask = 1u << 7; j >= DistanceCodes; mask >>= 1)
        j = (BitWindow & mask) ? TreeRight[j] : TreeLeft[j];
    ShiftBits(AuxLengths[j]);
    if (j == 0) return 0;
    return (1u << (j - 1)) + TakeBits(j - 1);
}

// ---- Output ----------------------------------------------------------------------------------

// Produces the next `count` bytes in `buffer`, the window: every chunk but the last is full, so
// output byte k is always at window position k AND WindowMask, and a match reads the bytes of
// the previous chunk that this one has not yet overwritten. A match is copied as if byte by byte
// in increasing order, so it may overlap the bytes it produces (a distance of 1 repeats the last
// byte). Returns the bytes produced: `count`, or fewer when the stream turned out invalid or
// decoding stopped at the input's end.
uint32_t LhDecoder::DecodeChunk(uint32_t count, uint8_t* buffer) {
    uint32_t r = 0;
    // Copies what the current match still owes, in runs that neither wrap the window nor pass
    // the chunk's end; true when the chunk is full.
    auto copyPending = [&]() {
        while (PendingCopy > 0) {
            const uint32_t n = std::min(
                {static_cast<uint32_t>(PendingCopy), count - r, WindowMask + 1 - CopyFrom});
            uint8_t* to = buffer + r;
            const uint8_t* from = buffer + CopyFrom;
            if (from > to || from + n <= to) {
                // Source ahead (the previous chunk's bytes) or apart: as a forward byte copy.
                std::memmove(to, from, n);
            } else if (from < to) {
                // Source just behind: the bytes repeat with the distance as their period, so
                // each copy can take all whole periods written so far (a run doubles each time).
                const uint32_t period = static_cast<uint32_t>(to - from);
                for (uint32_t done = 0; done < n;) {
                    const uint32_t span = (done + period) / period * period;
                    const uint32_t k = std::min(span, n - done);
                    std::memcpy(to + done, to + done - span, k);
                    done += k;
                }
            }  // from == to: a whole window back, each byte is already in place
            r += n;
            CopyFrom = (CopyFrom + n) & WindowMask;
            PendingCopy -= static_cast<int32_t>(n);
            if (r == count) return true;
        }
        return false;
    };
    if (copyPending()) return r;
    for (;;) {
        const uint32_t before = r;
        const uint16_t c = DecodeSymbol();
        if (DecodeError) return r;
        const uint32_t distance = c <= 255 ? 0 : DecodeDistance();
        if ((InputEnded || Overrun) && !EndMarked) {
            // This token may already rest on bits that were never in the file: what came
            // before it is all that is known to be right.
            EndMarked = true;
            Intact = OutTotal + before;
            if (StopAtInputEnd) {
                Stopped = true;
                return before;
            }
        }
        if (c <= 255) {
            buffer[r++] = static_cast<uint8_t>(c);
            if (r == count) return r;
        } else {
            PendingCopy = c - 253;
            CopyFrom = (r - distance - 1) & WindowMask;
            if (copyPending()) return r;
        }
    }
}

}  // namespace plinkbox
