#include "tests/support/lh5_streams.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace plinkbox::testing {

namespace {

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

void PutDistance(BitWriter& out, int distance) {
    const uint32_t value = static_cast<uint32_t>(distance - 1);
    const int code = BitLength(value);
    // 3-bit codes 0 and 1 for distance codes 12 and 13, then 4-bit codes 4.. for 0..11.
    if (code >= 12)
        out.Put(3, static_cast<uint32_t>(code - 12));
    else
        out.Put(4, static_cast<uint32_t>(4 + code));
    if (code > 1) out.Put(code - 1, value - (1u << (code - 1)));
}

}  // namespace

void FixedCodeStream::Literal(uint8_t byte) {
    tokens_.push_back({byte, 0});
    expected_.push_back(byte);
}

void FixedCodeStream::Match(int length, int distance) {
    tokens_.push_back({length + 253, distance});
    for (int i = 0; i < length; ++i) {
        const size_t n = expected_.size();
        expected_.push_back(n >= static_cast<size_t>(distance) ? expected_[n - distance] : 0);
    }
}

std::vector<uint8_t> FixedCodeStream::Bytes() const {
    if (tokens_.size() > 65535) throw std::logic_error("one block holds at most 65535 tokens");
    BitWriter out;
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
    // Distance table: 14 lengths, 0..11 are 4 (3 bits 100), 12 and 13 are 3 (011).
    out.Put(4, 14);
    for (int j = 0; j < 12; ++j) out.Put(3, 4);
    out.Put(3, 3);
    out.Put(3, 3);
    for (const Token& t : tokens_) {
        PutSymbol(out, t.symbol);
        if (t.symbol > 255) PutDistance(out, t.distance);
    }
    return out.Bytes();
}

FixedCodeStream RandomStream(size_t size, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    FixedCodeStream s;
    while (s.Expected().size() < size) {
        const size_t have = s.Expected().size();
        const size_t left = size - have;
        if (have == 0 || left < 3 || next() % 3 == 0) {
            s.Literal(static_cast<uint8_t>(next()));
            continue;
        }
        const int length = 3 + static_cast<int>(next() % std::min<size_t>(254, left - 2));
        const int reach = static_cast<int>(std::min<size_t>(have, 8192));
        const int distance = 1 + static_cast<int>(next() % static_cast<uint32_t>(reach));
        s.Match(length, distance);
    }
    return s;
}

std::vector<uint8_t> Level0Archive(const std::vector<uint8_t>& data, uint32_t unpackedSize,
                                   const std::string& name, int64_t packedSize) {
    const uint32_t packed =
        packedSize >= 0 ? static_cast<uint32_t>(packedSize) : static_cast<uint32_t>(data.size());
    std::vector<uint8_t> a;
    a.push_back(static_cast<uint8_t>(22 + name.size()));  // header bytes after these two
    a.push_back(0);                                        // checksum: the decoder ignores it
    for (char c : std::string("-lh5-")) a.push_back(static_cast<uint8_t>(c));
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(packed >> (8 * i)));
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(unpackedSize >> (8 * i)));
    for (int i = 0; i < 4; ++i) a.push_back(0);  // time stamp
    a.push_back(0x20);                             // attribute
    a.push_back(0);                                // level 0
    a.push_back(static_cast<uint8_t>(name.size()));
    for (char c : name) a.push_back(static_cast<uint8_t>(c));
    a.push_back(0);  // CRC-16, not checked by the decoder
    a.push_back(0);
    a.insert(a.end(), data.begin(), data.end());
    return a;
}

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
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file);
    return file;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace plinkbox::testing
