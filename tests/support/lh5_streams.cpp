/*
 * Builds LHA test data by hand: compressed streams with fixed Huffman tables, archive headers
 * around them, and temporary files. FixedCodeStream records literals and matches as tokens and
 * keeps the bytes a decoder should produce. Write encodes all tokens as one block whose tables
 * give every symbol a fixed code, so PutSymbol and PutDistance can emit codes without building a
 * tree. RandomStream drives the stream with a seeded xorshift generator. Level0Archive puts a
 * level-0 header before packed data, and Rewrapped turns that header into a level 1 or 2 one with
 * extended headers.
 */
#include "tests/support/lh5_streams.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "loader/byte_order.h"

namespace plinkbox::testing {

namespace {

// Returns the number of bits needed to hold v: 0 for 0, 1 for 1, and 3 for 5.
int BitLength(uint32_t v) {
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

void PutSymbol(BitWriter& out, int symbol) {
    // Canonical codes: the two 8-bit codes 0 and 1 come first (508, 509), then the 9-bit codes
    // from (0 + 2) << 1 = 4 upward in symbol order.
    if (symbol >= 508)
        out.Put(8, static_cast<uint32_t>(symbol - 508));
    else
        out.Put(9, static_cast<uint32_t>(4 + symbol));
}

// A distance is sent as distance-1, split into a code (its bit length) and, for codes above 1, the
// code-1 bits below the top bit. For example, distance 6 gives value 5 = 101, so code 3 is sent,
// then the 2 extra bits 01.
void PutDistance(BitWriter& out, int distance, int windowBits) {
    const uint32_t value = static_cast<uint32_t>(distance - 1);
    const int code = BitLength(value);
    if (windowBits == 13) {
        // 3-bit codes 0 and 1 for distance codes 12 and 13, then 4-bit codes 4.. for 0..11.
        if (code >= 12)
            out.Put(3, static_cast<uint32_t>(code - 12));
        else
            out.Put(4, static_cast<uint32_t>(4 + code));
    } else if (windowBits == 15) {
        out.Put(4, static_cast<uint32_t>(code));  // 16 codes of 4 bits
    } else {
        // 4-bit codes 0..14 for 0..14, then the 5-bit codes 11110 and 11111 for 15 and 16.
        if (code >= 15)
            out.Put(5, static_cast<uint32_t>(30 + code - 15));
        else
            out.Put(4, static_cast<uint32_t>(code));
    }
    if (code > 1) out.Put(code - 1, value - (1u << (code - 1)));
}

}  // namespace

void FixedCodeStream::Literal(uint8_t byte) {
    tokens_.push_back({byte, 0});
    expected_.push_back(byte);
}

void FixedCodeStream::Match(int length, int distance) {
    // Match symbols are length + 253, so the shortest match, 3, is symbol 256, and the longest,
    // 256, is symbol 509.
    tokens_.push_back({length + 253, distance});
    for (int i = 0; i < length; ++i) {
        const size_t n = expected_.size();
        // Copying one byte at a time lets an overlapping match repeat itself: after "ab", Match(4,
        // 2) adds "abab". A distance reaching before the start gives zeros.
        expected_.push_back(n >= static_cast<size_t>(distance) ? expected_[n - distance] : 0);
    }
}

std::vector<uint8_t> FixedCodeStream::Bytes() const {
    BitWriter out;
    Write(out);
    return out.Bytes();
}

void FixedCodeStream::Write(BitWriter& out) const {
    if (tokens_.size() > 65535) throw std::logic_error("one block holds at most 65535 tokens");
    out.Put(16, static_cast<uint32_t>(tokens_.size()));
    // Length-code table: codes 10 and 11 of length 1, the rest 0. Count 12; entries 0-2 are
    // 0, then the 2-bit zero run covers 3-5, then 6-9 are 0, 10 and 11 are 1.
    out.Put(5, 12);
    for (int i = 0; i < 3; ++i) out.Put(3, 0);
    out.Put(2, 3);
    for (int i = 6; i < 10; ++i) out.Put(3, 0);
    out.Put(3, 1);
    out.Put(3, 1);
    // Symbol lengths: 508 x 9 (length code 11, bit 1), then 2 x 8 (length code 10, bit 0).
    out.Put(9, 510);
    for (int s = 0; s < 508; ++s) out.Put(1, 1);
    out.Put(1, 0);
    out.Put(1, 0);
    // Distance table. -lh5-: 14 lengths, 0..11 are 4 (3 bits 100), 12 and 13 are 3 (011).
    // -lh6-: 16 lengths of 4. -lh7-: 17 lengths, 0..14 are 4, 15 and 16 are 5 (101).
    if (windowBits_ == 13) {
        out.Put(4, 14);
        for (int j = 0; j < 12; ++j) out.Put(3, 4);
        out.Put(3, 3);
        out.Put(3, 3);
    } else if (windowBits_ == 15) {
        out.Put(5, 16);
        for (int j = 0; j < 16; ++j) out.Put(3, 4);
    } else {
        out.Put(5, 17);
        for (int j = 0; j < 15; ++j) out.Put(3, 4);
        out.Put(3, 5);
        out.Put(3, 5);
    }
    for (const Token& t : tokens_) {
        PutSymbol(out, t.symbol);
        if (t.symbol > 255) PutDistance(out, t.distance, windowBits_);
    }
}

FixedCodeStream RandomStream(size_t size, uint32_t seed, int windowBits) {
    // The multiply spreads nearby seeds apart. For seed 0 the state starts at 1 instead of zero, a
    // state that xorshift never leaves.
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    FixedCodeStream s(windowBits);
    while (s.Expected().size() < size) {
        const size_t have = s.Expected().size();
        const size_t left = size - have;
        // The first byte must be a literal because a match needs earlier output, and with fewer
        // than 3 bytes left no match fits. Otherwise about one token in three is a literal.
        if (have == 0 || left < 3 || next() % 3 == 0) {
            s.Literal(static_cast<uint8_t>(next()));
            continue;
        }
        // The length runs from 3 to min(256, left), so the stream never overshoots `size`. For
        // example, with 10 bytes left it is 3 + r % 8, which is 3 to 10.
        const int length = 3 + static_cast<int>(next() % std::min<size_t>(254, left - 2));
        // The distance stays within both the output so far and the window: 1 to min(have,
        // 2^windowBits).
        const int reach = static_cast<int>(std::min<size_t>(have, size_t{1} << windowBits));
        const int distance = 1 + static_cast<int>(next() % static_cast<uint32_t>(reach));
        s.Match(length, distance);
    }
    return s;
}

std::vector<uint8_t> Level0Archive(const std::vector<uint8_t>& data, uint32_t unpackedSize,
                                   const std::string& name, int64_t packedSize,
                                   const std::string& method, uint16_t crc) {
    // A negative packedSize means the data's own size; a given one lets a test state a size that
    // disagrees with the data.
    const uint32_t packed =
        packedSize >= 0 ? static_cast<uint32_t>(packedSize) : static_cast<uint32_t>(data.size());
    std::vector<uint8_t> a;
    // 22 counts the five-byte method, both sizes, the time, attribute, level and name-length
    // bytes, and the two CRC bytes, so `method` must have five characters.
    a.push_back(static_cast<uint8_t>(22 + name.size()));  // header bytes after these two
    a.push_back(0);                                       // checksum: the decoder ignores it
    for (char c : method) a.push_back(static_cast<uint8_t>(c));
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(packed >> (8 * i)));
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(unpackedSize >> (8 * i)));
    for (int i = 0; i < 4; ++i) a.push_back(0);  // time stamp
    a.push_back(0x20);                           // attribute
    a.push_back(0);                              // level 0
    a.push_back(static_cast<uint8_t>(name.size()));
    for (char c : name) a.push_back(static_cast<uint8_t>(c));
    a.push_back(static_cast<uint8_t>(crc));  // CRC-16
    a.push_back(static_cast<uint8_t>(crc >> 8));
    a.insert(a.end(), data.begin(), data.end());
    return a;
}

std::vector<uint8_t> Rewrapped(const std::vector<uint8_t>& level0, int level,
                               const std::vector<std::vector<uint8_t>>& extended) {
    // The offsets follow Level0Archive's layout: header length at 0, packed size at 7, level at
    // 20, name length at 21, name from 22, and the data at the header length plus 2.
    const size_t dataAt = size_t{level0[0]} + 2;
    const size_t nameLength = level0[21];
    const std::vector<uint8_t> name(level0.begin() + 22,
                                    level0.begin() + 22 + static_cast<long>(nameLength));
    const uint32_t packed = LoadLe32(&level0[7]);
    // The extended headers, chained: each ends with the size of the next.
    std::vector<std::vector<uint8_t>> chain = extended;
    if (level == 2) {
        std::vector<uint8_t> nameHeader = {0x01};
        nameHeader.insert(nameHeader.end(), name.begin(), name.end());
        chain.push_back(nameHeader);
    }
    std::vector<uint8_t> links;
    for (size_t i = 0; i < chain.size(); ++i) {
        links.insert(links.end(), chain[i].begin(), chain[i].end());
        // Each header is followed by the two-byte little-endian size of the next, which counts
        // that field's own two bytes, and 0 follows the last.
        const size_t next = i + 1 < chain.size() ? chain[i + 1].size() + 2 : 0;
        links.push_back(static_cast<uint8_t>(next));
        links.push_back(static_cast<uint8_t>(next >> 8));
    }
    const size_t first = chain.empty() ? 0 : chain[0].size() + 2;
    std::vector<uint8_t> a(level0.begin(), level0.begin() + 21);  // through the level byte
    a[20] = static_cast<uint8_t>(level);
    const uint8_t crc[2] = {level0[dataAt - 2], level0[dataAt - 1]};
    if (level == 1) {
        a.push_back(static_cast<uint8_t>(nameLength));
        a.insert(a.end(), name.begin(), name.end());
        // Level 1 keeps the name in the base header, then the CRC, the OS id 'U' and the first
        // extended header's size. Its length byte covers only the base header, so the extended
        // headers are added to the packed size instead.
        for (uint8_t b : {crc[0], crc[1], uint8_t{'U'}, static_cast<uint8_t>(first),
                          static_cast<uint8_t>(first >> 8)})
            a.push_back(b);
        a[0] = static_cast<uint8_t>(a.size() - 2);
        StoreLe32(&a[7], packed + static_cast<uint32_t>(links.size()));  // counts the chain
    } else {
        for (uint8_t b : {crc[0], crc[1], uint8_t{'U'}, static_cast<uint8_t>(first),
                          static_cast<uint8_t>(first >> 8)})
            a.push_back(b);
        // Level 2 keeps the name in the extended header with id 1, and its first two bytes hold
        // the total header size, base plus extended, little-endian.
        StoreLe16(&a[0], static_cast<uint16_t>(a.size() + links.size()));
    }
    a[1] = 0;  // header checksum: not examined
    a.insert(a.end(), links.begin(), links.end());
    a.insert(a.end(), level0.begin() + static_cast<long>(dataAt), level0.end());
    return a;
}

// Each of the three tables declares count 0 with one value, so every token decodes to `byte` with
// zero bits, and count copies follow without further bits.
void PutSingleSymbolBlock(BitWriter& out, uint16_t count, uint8_t byte) {
    out.Put(16, count);
    out.Put(5, 0);  // length-code table: count 0, single code 0 (unused)
    out.Put(5, 0);
    out.Put(9, 0);  // symbol table: count 0, single symbol `byte`
    out.Put(9, byte);
    out.Put(4, 0);  // distance table: count 0, single code 0
    out.Put(4, 0);
}

TempDir::TempDir() {
    // mkdtemp replaces XXXXXX and creates the directory; the destructor removes it and everything
    // Write placed in it, ignoring errors.
    std::string pattern = (std::filesystem::temp_directory_path() / "plinkbox-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failure to open and a failure to write both throw.
    if (!out) throw std::runtime_error("cannot write " + file);
    return file;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace plinkbox::testing
