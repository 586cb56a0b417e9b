#include "loader/ym_decruncher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "loader/byte_order.h"

namespace plinkbox {

namespace {

class FileInput final : public CYmDecruncher::Input {
public:
    FileInput(std::FILE* file, const std::string& name) : file_(file), name_(name) {}
    ~FileInput() override { std::fclose(file_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    void Seek(uint64_t offset) override {
        // Offsets come from one-byte and two-byte header fields, far below LONG_MAX. Seeking
        // past the end is allowed: the reads there return nothing.
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) Fail("Seek error");
    }

    size_t Read(uint8_t* to, size_t count) override {
        const size_t got = std::fread(to, 1, count, file_);
        if (got < count && std::ferror(file_)) Fail("Read error");
        return got;
    }

private:
    [[noreturn]] void Fail(const char* what) {
        throw Error(name_ + ": " + what + " (" + std::strerror(errno) + ")");
    }

    std::FILE* file_;
    const std::string& name_;
};

class MemoryInput final : public CYmDecruncher::Input {
public:
    explicit MemoryInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    void Seek(uint64_t offset) override { pos_ = std::min<uint64_t>(offset, bytes_.size()); }
    size_t Read(uint8_t* to, size_t count) override {
        const size_t got = std::min<size_t>(count, bytes_.size() - pos_);
        if (got != 0) std::memcpy(to, bytes_.data() + pos_, got);
        pos_ += got;
        return got;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Reads exactly `count` bytes or fails the way a short archive header fails.
void ReadExactly(CYmDecruncher::Input& input, uint8_t* to, size_t count, const std::string& name) {
    if (input.Read(to, count) != count) throw Error(name + ": Read beyond end of file");
}

}  // namespace

bool CYmDecruncher::Unpack(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) {
            Status.Set(LoadFailure::MissingFile, name, "no such file");
            return false;
        }
        throw Error(name + ": Cannot open file (" + std::strerror(errno) + ")");
    }
    FileInput input(file, name);
    return UnpackFrom(input, name);
}

bool CYmDecruncher::UnpackMemory(std::span<const uint8_t> archive, const std::string& name) {
    MemoryInput input(archive);
    return UnpackFrom(input, name);
}

void CYmDecruncher::ReleaseData() {
    UnpackedData.reset();
    UnpackedSize = 0;
}

// Checks the member header and finds where the compressed data starts. On refusal sets Status
// and returns false without touching the previous song's data.
bool CYmDecruncher::ReadHeader(Input& input, const std::string& name, uint64_t& dataStart,
                               int32_t& unpackedSize) {
    std::memset(LhaHeader, 0, sizeof LhaHeader);
    ReadExactly(input, LhaHeader, kHeaderBytes, name);

    const uint8_t* method = LhaHeader + 2;
    if (std::memcmp(method, "-lh5-", 5) != 0) {
        // "-l??-" is an LHA member with another method; anything else is not LHA at all.
        if (method[0] == '-' && (method[1] | 0x20) == 'l' && method[4] == '-') {
            Status.Set(LoadFailure::UnsupportedMethod, name,
                       "packed with " + std::string(method, method + 5) +
                           ", only -lh5- is supported");
        } else {
            Status.Set(LoadFailure::NotAnArchive, name, "not an LHA archive");
        }
        return false;
    }

    uint32_t packed = LoadLe32(LhaHeader + 7);
    const int32_t unpacked = static_cast<int32_t>(LoadLe32(LhaHeader + 11));
    const uint8_t level = LhaHeader[20];

    switch (level) {
    case 0:  // byte 0 counts the header bytes after the first two
        dataStart = uint64_t{LhaHeader[0]} + 2;
        break;
    case 1: {
        // The base header (byte 0 + 2 bytes) ends with the size of the first extended header;
        // each extended header ends with the size of the next, 0 ends the chain. Extended
        // headers are counted in the packed size.
        uint64_t pos = uint64_t{LhaHeader[0]} + 2;
        uint8_t sizeField[2];
        input.Seek(pos - 2);
        ReadExactly(input, sizeField, 2, name);
        uint64_t extended = 0;
        for (uint16_t size = LoadLe16(sizeField); size != 0; size = LoadLe16(sizeField)) {
            if (size < 3) {  // type byte plus the next size: no smaller header exists
                Status.Set(LoadFailure::NotAnArchive, name, "damaged LHA extended header");
                return false;
            }
            pos += size;
            extended += size;
            input.Seek(pos - 2);
            ReadExactly(input, sizeField, 2, name);
        }
        if (extended > packed) {
            Status.Set(LoadFailure::NotAnArchive, name,
                       "LHA extended headers larger than the packed size");
            return false;
        }
        packed -= static_cast<uint32_t>(extended);
        dataStart = pos;
        break;
    }
    case 2:  // bytes 0-1: size of the whole header, extended headers included
        dataStart = LoadLe16(LhaHeader);
        if (dataStart < kHeaderBytes) {
            Status.Set(LoadFailure::NotAnArchive, name, "damaged LHA level-2 header");
            return false;
        }
        break;
    default:
        Status.Set(LoadFailure::NotAnArchive, name,
                   "LHA header level " + std::to_string(level) + " is not supported");
        return false;
    }

    if (unpacked <= 0 || unpacked > kMaxUnpackedSize) {
        Status.Set(LoadFailure::UnpackedSizeRefused, name,
                   "unpacked size " + std::to_string(LoadLe32(LhaHeader + 11)) +
                       " is outside 1.." + std::to_string(kMaxUnpackedSize));
        return false;
    }
    PackedLeft = packed;
    unpackedSize = unpacked;
    return true;
}

bool CYmDecruncher::UnpackFrom(Input& input, const std::string& name) {
    Status.Reset();
    DecodeError = false;
    PackedLeft = 0;
    uint64_t dataStart = 0;
    int32_t size = 0;
    if (!ReadHeader(input, name, dataStart, size)) return false;
    // The header is accepted: the previous song goes.
    UnpackedData.reset();
    UnpackedData = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    UnpackedSize = size;

    input.Seek(dataStart);
    archive_ = &input;
    try {
        DecodeAll();
    } catch (...) {
        archive_ = nullptr;
        ReleaseData();
        throw;
    }
    archive_ = nullptr;
    if (DecodeError) {
        ReleaseData();
        Status.Set(LoadFailure::DamagedStream, name, "damaged LH5 stream");
        return false;
    }
    return true;
}

// ---- Bit reader -------------------------------------------------------------------------------

uint8_t CYmDecruncher::ReadByte() {
    if (InPos == 0) {
        // A block cut short by the end of the file reads as zeros past its end, so what a
        // truncated archive decodes to never depends on an earlier archive.
        const size_t got = archive_->Read(InBlock, kWindow);
        std::memset(InBlock + got, 0, kWindow - got);
    }
    const uint8_t b = InBlock[InPos];
    InPos = (InPos + 1) & (kWindow - 1);
    return b;
}

void CYmDecruncher::ShiftBits(int n) {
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
        }
        HeldBits = 8;
    }
    HeldBits = static_cast<uint16_t>(HeldBits - n);
    window |= HeldByte >> HeldBits;
    BitWindow = static_cast<uint16_t>(window);
}

uint16_t CYmDecruncher::TakeBits(int n) {
    const uint16_t value = static_cast<uint16_t>(uint32_t{BitWindow} >> (16 - n));
    ShiftBits(n);
    return value;
}

void CYmDecruncher::StartBits() {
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
void CYmDecruncher::BuildTable(int n, const uint8_t* lengths, int width, uint16_t* lookup) {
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
// the distance table (n 14, 4-bit count, no zero run) into AuxLengths and builds AuxLookup.
void CYmDecruncher::ReadLengthTable(int n, int countBits, int zeroRunAt) {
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
void CYmDecruncher::ReadSymbolLengths() {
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

uint16_t CYmDecruncher::DecodeSymbol() {
    if (BlockRemaining == 0) {
        BlockRemaining = TakeBits(16);
        ReadLengthTable(kLengthCodes, 5, 3);
        if (DecodeError) return 0;
        ReadSymbolLengths();
        if (DecodeError) return 0;
        ReadLengthTable(kDistanceCodes, 4, -1);
        if (DecodeError) return 0;
    }
    --BlockRemaining;  // 16-bit: a block size of 0 stands for 65536 symbols
    uint16_t j = SymbolLookup[BitWindow >> 4];
    for (uint32_t mask = 1u << 3; j >= kSymbols; mask >>= 1)
        j = (BitWindow & mask) ? TreeRight[j] : TreeLeft[j];
    ShiftBits(SymbolLengths[j]);
    return j;
}

// Distance code j: 0 is the value 0, j > 0 is 2^(j-1) plus j - 1 further bits (values 0..8191).
// The match starts value + 1 bytes back.
uint16_t CYmDecruncher::DecodeDistance() {
    uint16_t j = AuxLookup[BitWindow >> 8];
    for (uint32_t mask = 1u << 7; j >= kDistanceCodes; mask >>= 1)
        j = (BitWindow & mask) ? TreeRight[j] : TreeLeft[j];
    ShiftBits(AuxLengths[j]);
    if (j == 0) return 0;
    return static_cast<uint16_t>((1u << (j - 1)) + TakeBits(j - 1));
}

// ---- Output ----------------------------------------------------------------------------------

// Produces the next `count` bytes in `buffer`, the 8192-byte window: every chunk but the last is
// full, so output byte k is always at window position k AND 8191, and a match reads the bytes of
// the previous chunk that this one has not yet overwritten. Bytes are copied one at a time in
// increasing order, so a match may overlap the bytes it produces.
void CYmDecruncher::DecodeChunk(int count, uint8_t* buffer) {
    int r = 0;
    auto copyPending = [&]() {
        for (--PendingCopy; PendingCopy >= 0; --PendingCopy) {
            buffer[r++] = buffer[CopyFrom];
            CopyFrom = (CopyFrom + 1) & (kWindow - 1);
            if (r == count) return true;
        }
        return false;
    };
    if (copyPending()) return;
    for (;;) {
        const uint16_t c = DecodeSymbol();
        if (DecodeError) return;
        if (c <= 255) {
            buffer[r++] = static_cast<uint8_t>(c);
            if (r == count) return;
        } else {
            PendingCopy = c - 253;
            CopyFrom = static_cast<uint16_t>((r - DecodeDistance() - 1) & (kWindow - 1));
            if (copyPending()) return;
        }
    }
}

void CYmDecruncher::AppendOutput(const uint8_t* chunk, int count) {
    std::memcpy(UnpackedData.get() + OutTotal, chunk, static_cast<size_t>(count));
    OutTotal += count;
}

void CYmDecruncher::DecodeAll() {
    DecodeError = false;
    InPos = 0;
    OutTotal = 0;
    // Zeroed, so a match reaching back before the first output byte reads zeros.
    std::vector<uint8_t> chunk(kWindow, 0);
    StartBits();
    BlockRemaining = 0;
    PendingCopy = 0;
    for (int32_t remaining = UnpackedSize; remaining > 0;) {
        const int len = remaining > kWindow ? kWindow : static_cast<int>(remaining);
        DecodeChunk(len, chunk.data());
        if (DecodeError) return;
        AppendOutput(chunk.data(), len);
        remaining -= len;
    }
}

}  // namespace plinkbox
