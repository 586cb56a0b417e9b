// The LHA reader and LH5 decoder: header levels and offsets, the stream's edge cases, every
// class of damaged stream, refused headers and file errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "common/error.h"
#include "engine/ym_engine.h"
#include "loader/bit_writer.h"
#include "loader/lh_decoder.h"
#include "loader/song_loader.h"
#include "tests/support/lh5_streams.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

// The first member of `archive` as the exported functions unpack it (EngineLoadOptions).
struct Unpack {
    // ok is UnpackLhaMember's result and member and status are what it filled in; the tests read
    // status.failure and status.message when ok is false, and member.bytes in either case.
    bool ok = false;
    UnpackedMember member;
    LoadStatus status;
    // The refusal tests check that status.message begins with name followed by a colon and a
    // space.
    Unpack(const std::vector<uint8_t>& archive, const std::string& name) {
        ok = UnpackLhaMember(archive, name, EngineLoadOptions(), member, status);
    }
};

// Unpacks `archive`; returns the bytes or fails the test.
std::vector<uint8_t> UnpackOk(const std::vector<uint8_t>& archive) {
    // EXPECT_TRUE does not stop the test, so on failure the message is recorded and whatever
    // member holds is returned for the caller's comparison.
    const Unpack u(archive, "t.lzh");
    EXPECT_TRUE(u.ok) << u.status.message;
    return u.member.bytes;
}

// ---- Stream edge cases ----------------------------------------------------------------------

TEST(Lh5Decoder, SingleSymbolTablesTakeNoBitsPerSymbol) {
    BitWriter bits;
    PutSingleSymbolBlock(bits, 10, 'A');  // 16 + 10 + 18 + 8 = 52 bits
    const std::vector<uint8_t> data = bits.Bytes();
    // 52 bits fill 7 bytes with 4 bits to spare, and a one-symbol table costs nothing per symbol,
    // so ten output bytes need no more data.
    ASSERT_EQ(data.size(), 7u);
    EXPECT_EQ(UnpackOk(Level0Archive(data, 10)), std::vector<uint8_t>(10, 'A'));
}

TEST(Lh5Decoder, BlockSizeZeroMeans65536Symbols) {
    BitWriter bits;
    PutSingleSymbolBlock(bits, 0, 'B');
    PutSingleSymbolBlock(bits, 1, 'C');  // read only after 65536 B's
    // 65536 B's from the first block and one C from the second make the 65537 bytes asked for
    // below.
    std::vector<uint8_t> expected(65536, 'B');
    expected.push_back('C');
    EXPECT_EQ(UnpackOk(Level0Archive(bits.Bytes(), 65537)), expected);
}

TEST(Lh5Decoder, DistanceZeroRepeatsTheLastByteAndSymbol509Copies256) {
    FixedCodeStream s;
    s.Literal('Q');
    s.Match(256, 1);  // distance value 0
    s.Literal('R');
    // One literal Q plus 256 copies of it from one byte back give 257 Q's, then R: 258 bytes.
    EXPECT_EQ(UnpackOk(Level0Archive(s.Bytes(), 258)), [] {
        std::vector<uint8_t> v(257, 'Q');
        v.push_back('R');
        return v;
    }());
}

TEST(Lh5Decoder, ProducesExactlyTheUnpackedSize) {
    // Sizes 8191 to 8193 sit on the 8192-byte chunk boundary the next test names, 16384 is two
    // whole chunks and 1 the smallest; each size also seeds its stream.
    for (size_t size : {size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{16384}}) {
        const FixedCodeStream s = RandomStream(size, static_cast<uint32_t>(size));
        // Checks the helper first: the tokens must expand to exactly size bytes, or the decoder
        // would be compared with the wrong thing.
        ASSERT_EQ(s.Expected().size(), size);
        EXPECT_EQ(UnpackOk(Level0Archive(s.Bytes(), static_cast<uint32_t>(size))), s.Expected())
            << "size " << size;
    }
}

TEST(Lh5Decoder, MatchesCarryAcrossChunkBoundaries) {
    struct Case {
        const char* what;
        int literals;  // random literals before the match
        int length;
        int distance;
    };
    // Traced: 8190 + 10 covers bytes 8190-8199; 8191 starts the match on byte 8191; 8189 + 3 ends
    // on byte 8191; distance 8192 is the whole -lh5- window; distance 2 with length 200 copies
    // bytes it has just written.
    const Case cases[] = {
        {"match straddling 8192", 8190, 10, 100},
        {"match starting on the last byte of a chunk", 8191, 5, 3000},
        {"match ending exactly at 8192", 8189, 3, 8000},
        {"longest match straddling, longest distance", 8000, 256, 8192},
        {"overlapping run straddling", 8100, 200, 2},
    };
    for (const Case& c : cases) {
        FixedCodeStream s;
        uint32_t x = 12345;
        for (int i = 0; i < c.literals; ++i) {
            x = x * 1103515245 + 12345;
            s.Literal(static_cast<uint8_t>(x >> 16));
        }
        s.Match(c.length, c.distance);
        s.Literal('Z');
        const auto size = static_cast<uint32_t>(s.Expected().size());
        EXPECT_EQ(UnpackOk(Level0Archive(s.Bytes(), size)), s.Expected()) << c.what;
    }
}

TEST(Lh5Decoder, MatchBeforeTheFirstByteReadsZerosWhateverCameBefore) {
    const FixedCodeStream noise = RandomStream(20000, 7);
    // A 20000-byte decode first, so any window contents kept from one unpack to the next would be
    // nonzero.
    ASSERT_EQ(UnpackOk(Level0Archive(noise.Bytes(), 20000)).size(), 20000u);
    FixedCodeStream s;
    // Distance 5 before any output reaches in front of the data; the four bytes copied must be
    // zeros, not leftovers.
    s.Match(4, 5);
    s.Literal('x');
    EXPECT_EQ(UnpackOk(Level0Archive(s.Bytes(), 5)), (std::vector<uint8_t>{0, 0, 0, 0, 'x'}));
}

// After the compressed data the stream continues with zero bits: here the second block header
// reads as a single-symbol block of 65536 zero bytes. Garbage after the packed size must not be
// read, whatever the header level.
std::vector<uint8_t> OneAThenZeroBits() {
    BitWriter bits;
    PutSingleSymbolBlock(bits, 1, 'A');
    return bits.Bytes();
}

TEST(Lh5Decoder, BitsAfterThePackedSizeAreZeros) {
    std::vector<uint8_t> archive = Level0Archive(OneAThenZeroBits(), 3);
    archive.insert(archive.end(), 64, 0xFF);  // not part of the member
    // Size 3 makes the decoder read past the packed data for two more bytes; they must come from
    // zero bits, not from the 0xFF bytes.
    EXPECT_EQ(UnpackOk(archive), (std::vector<uint8_t>{'A', 0, 0}));
}

TEST(Lh5Decoder, TruncatedArchiveDecodesTheSameWhateverWasUnpackedBefore) {
    const FixedCodeStream s = RandomStream(30000, 3);
    std::vector<uint8_t> data = s.Bytes();
    const auto fullSize = static_cast<int64_t>(data.size());
    data.resize(100);  // the file ends long before the packed size
    // The header's packed size is still the full stream's, so the reader meets the end of the
    // file, not the end of the member.
    const std::vector<uint8_t> truncated = Level0Archive(data, 30000, "song.ym", fullSize);

    const Unpack first(truncated, "cut.lzh");
    const FixedCodeStream noise = RandomStream(40000, 11);
    // A different, larger decode between the two unpacks of the cut archive, so any state carried
    // across unpacks would show as a difference.
    ASSERT_EQ(UnpackOk(Level0Archive(noise.Bytes(), 40000)).size(), 40000u);
    const Unpack second(truncated, "cut.lzh");
    EXPECT_EQ(first.ok, second.ok);
    EXPECT_EQ(first.member.bytes, second.member.bytes);
    // The bytes before the cut decode as they were written.
    if (first.ok) {
        EXPECT_TRUE(std::equal(s.Expected().begin(), s.Expected().begin() + 100,
                               first.member.bytes.begin()));
    }
}

// ---- -lh6- and -lh7- ------------------------------------------------------------------------

struct Decoded {
    std::vector<uint8_t> bytes;
    LhDecoder::Outcome outcome;
};

Decoded DecodeWith(LhaMethod method, const std::vector<uint8_t>& stream, size_t size) {
    MemoryInput input(stream);
    Decoded d;
    // Prefilled with 0xEE so bytes the decoder never writes stand apart from the expected output.
    d.bytes.assign(size, 0xEE);
    const auto decoder = std::make_unique<LhDecoder>();
    // The packed size passed is the whole stream's length, and the last argument is the
    // stopAtInputEnd flag the input-ending test names.
    d.outcome = decoder->Decode(input, static_cast<uint32_t>(stream.size()), method, d.bytes.data(),
                                size, true);
    return d;
}

// The wider windows: matches reach back the whole window (distance code 15 or 16) and carry
// across the window-sized chunks; random streams of every reach decode to their tokens.
TEST(LhDecoder, WiderWindowsReachTheirWholeWindowAcrossChunks) {
    struct Case {
        LhaMethod method;
        int windowBits;
    };
    for (const Case c : {Case{LhaMethod::Lh6, 15}, Case{LhaMethod::Lh7, 16}}) {
        const int window = 1 << c.windowBits;
        FixedCodeStream s(c.windowBits);
        uint32_t x = 99;
        // window - 5 literals leave the next match starting 5 bytes before the first chunk's end:
        // byte 32763 for -lh6-, 65531 for -lh7-.
        for (int i = 0; i < window - 5; ++i) {
            x = x * 1103515245 + 12345;
            s.Literal(static_cast<uint8_t>(x >> 16));
        }
        s.Match(256, window - 10);  // straddles the first chunk's end
        s.Match(100, window);       // the whole window back: reads each slot before it is rewritten
        s.Literal('Z');
        const Decoded d = DecodeWith(c.method, s.Bytes(), s.Expected().size());
        // intact, the count of bytes decoded before any stop, must reach the whole expected
        // output.
        EXPECT_FALSE(d.outcome.invalid || d.outcome.inputEnded) << c.windowBits;
        EXPECT_EQ(d.outcome.intact, s.Expected().size());
        EXPECT_EQ(d.bytes, s.Expected()) << c.windowBits;

        // Three windows plus 77 bytes, so the random matches cross three chunk boundaries and end
        // mid-chunk.
        const FixedCodeStream random = RandomStream(3 * size_t(window) + 77, 5, c.windowBits);
        EXPECT_EQ(DecodeWith(c.method, random.Bytes(), random.Expected().size()).bytes,
                  random.Expected());
    }
}

TEST(LhDecoder, DistanceTablesLargerThanTheMethodsAreInvalid) {
    struct Case {
        LhaMethod method;
        int count;  // distance codes sent (count field), or the single code
        bool single;
    };
    // One past each method's table: -lh6- reaches distance code 15 and -lh7- code 16 (the test
    // above), so 17 and 18 codes, or single codes 16 and 17, are refused.
    const Case cases[] = {{LhaMethod::Lh6, 17, false},
                          {LhaMethod::Lh6, 16, true},
                          {LhaMethod::Lh7, 18, false},
                          {LhaMethod::Lh7, 17, true}};
    for (const Case& c : cases) {
        BitWriter bits;
        bits.Put(16, 1);
        bits.Put(5, 0);  // single length code, single symbol 'A'
        bits.Put(5, 0);
        bits.Put(9, 0);
        bits.Put(9, 'A');
        // The distance count field is 5 bits wide here, against 4 for -lh5- below; a zero count is
        // followed by the single code.
        bits.Put(5, c.single ? 0 : c.count);
        if (c.single) bits.Put(5, c.count);
        bits.Put(16, 0);
        const Decoded d = DecodeWith(c.method, bits.Bytes(), 4);
        EXPECT_TRUE(d.outcome.invalid) << c.count;
        // The refusal comes at the tables, so none of the 4 bytes counts as intact.
        EXPECT_EQ(d.outcome.intact, 0u) << c.count;
    }
}

// An input that ends inside the packed data: decoding stops there (with stopAtInputEnd) and
// what was decoded before is right.
TEST(LhDecoder, InputEndingEarlyIsReportedWithWhatCameBefore) {
    const FixedCodeStream s = RandomStream(30000, 3);
    std::vector<uint8_t> stream = s.Bytes();
    const auto packed = static_cast<uint32_t>(stream.size());
    // Half the compressed bytes remain while the packed size still claims all of them, so the
    // input runs out mid-stream.
    stream.resize(stream.size() / 2);
    MemoryInput input(stream);
    std::vector<uint8_t> out(30000, 0xEE);
    LhDecoder decoder;
    const LhDecoder::Outcome o =
        decoder.Decode(input, packed, LhaMethod::Lh5, out.data(), out.size(), true);
    EXPECT_TRUE(o.inputEnded);
    EXPECT_FALSE(o.invalid);
    // Half the stream of random tokens should give about half of the 30000 bytes; the bounds allow
    // for uneven packing along the stream.
    EXPECT_GT(o.intact, 10000u);
    EXPECT_LT(o.intact, 20000u);
    EXPECT_TRUE(
        std::equal(out.begin(), out.begin() + static_cast<long>(o.intact), s.Expected().begin()));
}

// ---- Headers --------------------------------------------------------------------------------

TEST(LhaHeader, DataStartsAfterTheHeaderWhateverTheNameLength) {
    for (size_t nameLength : {size_t{1}, size_t{12}, size_t{200}}) {
        const std::string name(nameLength, 'n');
        const std::vector<uint8_t> archive = Level0Archive(OneAThenZeroBits(), 2, name);
        // Byte 0 counts the header from byte 2 to its end, so data begins at archive[0] + 2; a
        // 200-byte name keeps that count under 256.
        ASSERT_EQ(archive[0], 22 + nameLength);  // 12 characters: 34, data from offset 36
        EXPECT_EQ(UnpackOk(archive), (std::vector<uint8_t>{'A', 0})) << nameLength;
    }
}

// Level 1: the base header ends with the size of the first extended header; each extended
// header ends with the size of the next; the packed size counts them.
TEST(LhaHeader, Level1SkipsTheExtendedHeadersAndSubtractsThemFromThePackedSize) {
    const std::vector<uint8_t> data = OneAThenZeroBits();
    const std::string name = "song.ym";
    std::vector<uint8_t> ext1 = {0x40, 0x20, 0x00, 11, 0};  // 5 bytes, next: 11
    std::vector<uint8_t> ext2 = {0x01, 's', 'o', 'n', 'g', '.', 'y', 'm', 'x', 0, 0};  // 11, last
    // The reader must take the 5 + 11 = 16 extended-header bytes off this packed size to know
    // where the data ends.
    const uint32_t packed = static_cast<uint32_t>(ext1.size() + ext2.size() + data.size());
    // Byte 0: 5 method + 4 packed + 4 unpacked + 4 time bytes + attribute, level and name length +
    // name + 2 CRC + OS id + 2 next size = 25 + name.
    std::vector<uint8_t> a = {static_cast<uint8_t>(25 + name.size()), 0, '-', 'l', 'h', '5', '-'};
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(packed >> (8 * i)));
    // Unpacked size 3, little-endian, then four time bytes, attribute 0x20, header level 1 and the
    // name length.
    a.insert(a.end(), {3, 0, 0, 0, 0, 0, 0, 0, 0x20, 1, static_cast<uint8_t>(name.size())});
    a.insert(a.end(), name.begin(), name.end());
    a.insert(a.end(), {0, 0, 'U', 5, 0});  // CRC, OS id, size of the first extended header
    a.insert(a.end(), ext1.begin(), ext1.end());
    a.insert(a.end(), ext2.begin(), ext2.end());
    a.insert(a.end(), data.begin(), data.end());
    a.insert(a.end(), 64, 0xFF);
    EXPECT_EQ(UnpackOk(a), (std::vector<uint8_t>{'A', 0, 0}));
}

// Level 2: bytes 0-1 are the size of the whole header; the packed size is the data alone.
TEST(LhaHeader, Level2DataStartsAtTheHeaderSize) {
    const std::vector<uint8_t> data = OneAThenZeroBits();
    std::vector<uint8_t> a = {36, 0, '-', 'l', 'h', '5', '-'};
    const auto packed = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(packed >> (8 * i)));
    a.insert(a.end(), {3, 0, 0, 0, 0, 0, 0, 0, 0x20, 2});
    a.insert(a.end(), {0, 0, 'U', 10, 0});  // CRC, OS id, size of the first extended header
    a.insert(a.end(), {0x01, 's', 'o', 'n', 'g', '.', 'y', 'm', 0, 0});  // 10 bytes, last
    // 21 bytes up to the level (level 2 has no name field there), 5 for CRC, OS id and next size,
    // and the 10-byte name header make 36, the value in bytes 0-1.
    ASSERT_EQ(a.size(), 36u);
    a.insert(a.end(), data.begin(), data.end());
    a.insert(a.end(), 64, 0xFF);
    EXPECT_EQ(UnpackOk(a), (std::vector<uint8_t>{'A', 0, 0}));
}

TEST(LhaHeader, RefusedHeadersKeepThePreviousSong) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> breakIt;
        LoadFailure failure;
    };
    const Case cases[] = {
        {"method in capitals",
         [](auto& a) {
             // Bytes 2-6 hold the method; upper-case letters keep both dashes, so this is an
             // unknown method rather than a non-archive.
             a[3] = 'L';
             a[4] = 'H';
         },
         LoadFailure::UnsupportedMethod},
        {"method -lh6-", [](auto& a) { a[5] = '6'; }, LoadFailure::UnsupportedMethod},
        {"method -lh0- (stored)", [](auto& a) { a[5] = '0'; }, LoadFailure::UnsupportedMethod},
        {"first dash missing", [](auto& a) { a[2] = '*'; }, LoadFailure::NotAnArchive},
        {"last dash missing", [](auto& a) { a[6] = '!'; }, LoadFailure::NotAnArchive},
        {"header level 3", [](auto& a) { a[20] = 3; }, LoadFailure::NotAnArchive},
        {"unpacked size 0", [](auto& a) { a[11] = a[12] = a[13] = a[14] = 0; },
         LoadFailure::UnpackedSizeRefused},
        {"unpacked size negative",
         [](auto& a) {
             a[11] = a[12] = a[13] = 0;
             a[14] = 0x80;
         },
         LoadFailure::UnpackedSizeRefused},
        {"unpacked size 64 MiB + 1",
         [](auto& a) {
             // Little-endian 0x04000001: one byte over 0x04000000, the 64 MiB the next test
             // unpacks.
             a[11] = 1;
             a[12] = 0;
             a[13] = 0;
             a[14] = 4;
         },
         LoadFailure::UnpackedSizeRefused},
    };
    const std::vector<uint8_t> good = Level0Archive(OneAThenZeroBits(), 2);
    for (const Case& c : cases) {
        // The good archive unpacks before each case, so every refusal follows a successful unpack.
        ASSERT_EQ(UnpackOk(good), (std::vector<uint8_t>{'A', 0}));
        std::vector<uint8_t> bad = good;
        c.breakIt(bad);
        const Unpack u(bad, "second.lzh");
        EXPECT_FALSE(u.ok) << c.what;
        EXPECT_EQ(u.status.failure, c.failure) << c.what;
        // rfind with position 0 matches only at the start: the message must begin with the file
        // name.
        EXPECT_EQ(u.status.message.rfind("second.lzh: ", 0), 0u) << u.status.message;
    }
}

TEST(LhaHeader, LargestAcceptedSizeIs64MiB) {
    BitWriter bits;
    for (int b = 0; b < 1024; ++b) PutSingleSymbolBlock(bits, 0, 'M');  // 1024 x 65536
    const std::vector<uint8_t> big = UnpackOk(Level0Archive(bits.Bytes(), 64u << 20));
    ASSERT_EQ(big.size(), size_t{64} << 20);
    EXPECT_EQ(big[0], 'M');
    EXPECT_EQ(big[(64 << 20) - 1], 'M');
}

// ---- Damaged streams ------------------------------------------------------------------------

TEST(Lh5Decoder, DamagedStreamsAreRefusedWithNoData) {
    struct Case {
        const char* what;
        std::function<void(BitWriter&)> tables;  // everything after the 16-bit block size
    };
    auto singleLengthCode = [](BitWriter& b, int code) {
        b.Put(5, 0);
        // A count of 0 followed by one 5-bit code makes a table holding only that code, read with
        // no bits, as in the first test.
        b.Put(5, code);
    };
    auto singleSymbol = [](BitWriter& b, int symbol) {
        b.Put(9, 0);
        b.Put(9, symbol);
    };
    const Case cases[] = {
        {"length-code count 20 > 19", [](BitWriter& b) { b.Put(5, 20); }},
        {"length-code count 31", [](BitWriter& b) { b.Put(5, 31); }},
        {"single length code 19", [&](BitWriter& b) { singleLengthCode(b, 19); }},
        {"single length code 31", [&](BitWriter& b) { singleLengthCode(b, 31); }},
        {"symbol count 511 > 510",
         [&](BitWriter& b) {
             singleLengthCode(b, 0);
             b.Put(9, 511);
         }},
        {"single symbol 510",
         [&](BitWriter& b) {
             singleLengthCode(b, 0);
             singleSymbol(b, 510);
         }},
        {"single symbol 511",
         [&](BitWriter& b) {
             singleLengthCode(b, 0);
             singleSymbol(b, 511);
         }},
        {"distance count 15 > 14",
         [&](BitWriter& b) {
             singleLengthCode(b, 0);
             singleSymbol(b, 'A');
             // The -lh5- distance count is 4 bits; 15 is one over the 14 codes it allows.
             b.Put(4, 15);
         }},
        {"single distance code 14",
         [&](BitWriter& b) {
             singleLengthCode(b, 0);
             singleSymbol(b, 'A');
             b.Put(4, 0);
             b.Put(4, 14);
         }},
        {"single distance code 15",
         [&](BitWriter& b) {
             singleLengthCode(b, 0);
             singleSymbol(b, 'A');
             b.Put(4, 0);
             b.Put(4, 15);
         }},
        {"zero run past entry 509",  // every length code is 2: a run of 20 + 511 zeros
         [&](BitWriter& b) {
             singleLengthCode(b, 2);
             b.Put(9, 510);
             b.Put(9, 511);
         }},
        {"code length 17",  // 111 + ten 1 bits + 0
         [](BitWriter& b) {
             b.Put(5, 1);
             // A 3-bit 7 continues in unary, each 1 bit adding one: 7 + 10 = 17, above the longest
             // length allowed.
             b.Put(3, 7);
             b.Put(10, 0x3FF);
             b.Put(1, 0);
         }},
        {"over-full length codes 1,1,1",
         [](BitWriter& b) {
             b.Put(5, 3);
             // Three codes of length 1 fill 3/2 of the code space; the 2-bit field after the third
             // is the count of zero lengths the format skips there.
             b.Put(3, 1);
             b.Put(3, 1);
             b.Put(3, 1);
             b.Put(2, 0);
         }},
        {"under-full length codes: one code of length 1",
         [](BitWriter& b) {
             b.Put(5, 1);
             // One code of length 1 fills only half the code space.
             b.Put(3, 1);
         }},
        {"no length code used (passes the 16-bit sum)",
         [](BitWriter& b) {
             b.Put(5, 3);
             // All three lengths 0: the 16-bit sum is 0 as for a full table, yet no code exists to
             // decode with.
             b.Put(3, 0);
             b.Put(3, 0);
             b.Put(3, 0);
             b.Put(2, 0);
         }},
        {"length codes summing to 2 x 65536 (passes the 16-bit sum)",
         [](BitWriter& b) {
             b.Put(5, 4);
             b.Put(3, 1);
             b.Put(3, 1);
             b.Put(3, 1);
             b.Put(2, 0);
             // Four codes of length 1 give 4 x 32768 = 131072, which is 0 modulo 65536, so a
             // 16-bit check alone would pass it.
             b.Put(3, 1);
         }},
        {"over-full symbol lengths: three of length 1",  // every length code is 3: length 1
         [&](BitWriter& b) {
             singleLengthCode(b, 3);
             b.Put(9, 3);
         }},
        {"under-full distance table",
         [&](BitWriter& b) {
             singleLengthCode(b, 0);
             singleSymbol(b, 'A');
             b.Put(4, 1);
             b.Put(3, 1);
         }},
    };
    const std::vector<uint8_t> good = Level0Archive(OneAThenZeroBits(), 2);
    for (const Case& c : cases) {
        BitWriter bits;
        bits.Put(16, 1);
        c.tables(bits);
        ASSERT_EQ(UnpackOk(good), (std::vector<uint8_t>{'A', 0}));
        const Unpack u(Level0Archive(bits.Bytes(), 4), "bad.lzh");
        EXPECT_FALSE(u.ok) << c.what;
        EXPECT_EQ(u.status.failure, LoadFailure::DamagedStream) << c.what;
        EXPECT_EQ(u.status.message.rfind("bad.lzh: archive is damaged (invalid -lh5- data", 0), 0u)
            << u.status.message;
        // No partial output: the member holds no bytes after a refusal.
        EXPECT_TRUE(u.member.bytes.empty()) << c.what;
    }
}

// ---- Files, through the engine that loads by these rules ------------------------------------

TEST(LhaFile, MissingFileIsRefusedNamingIt) {
    TempDir dir;
    CYmEngine e;
    // A missing file is reported through the result and LoadResult, not thrown like the files in
    // the next test.
    EXPECT_FALSE(e.LoadFile(dir.path() + "/missing.lzh"));
    EXPECT_EQ(e.LoadResult.failure, LoadFailure::MissingFile);
    EXPECT_EQ(e.LoadResult.message, dir.path() + "/missing.lzh: no such file");
    EXPECT_EQ(e.Loaded, 0);
}

TEST(LhaFile, ShortOrUnreadableFilesRaiseAnErrorNamingTheFile) {
    TempDir dir;
    std::vector<uint8_t> archive = Level0Archive(OneAThenZeroBits(), 2);
    // 21 bytes end just before offset 21, where a level-0 header keeps the name length.
    archive.resize(21);
    const std::string shortFile = dir.Write("short.lzh", archive);
    CYmEngine e;
    try {
        e.LoadFile(shortFile);
        ADD_FAILURE() << "no error for a 21-byte file";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), shortFile + ": read beyond end of file");
    }
    EXPECT_THROW(e.LoadMemory({}, "empty.lzh"), Error);
    try {
        e.LoadFile(dir.path());
        ADD_FAILURE() << "no error for a directory";
    } catch (const Error& error) {
        // Only the leading path and ": " are checked.
        EXPECT_EQ(std::string(error.what()).rfind(dir.path() + ": ", 0), 0u) << error.what();
    }
    // None of the three attempts leaves a song loaded.
    EXPECT_EQ(e.Loaded, 0);
}

}  // namespace
