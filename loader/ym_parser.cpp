// The YM parser. The song is first checked against its own sizes (every byte the parser or the
// fill procedures will read must lie inside the file) and only then converted and returned, so a
// refused file changes nothing.
#include "loader/ym_parser.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/level_table.h"
#include "loader/byte_order.h"

namespace plinkbox {

namespace {

constexpr size_t kYmHeaderBytes = 34;

// The 4-bit level whose output is nearest to an 8-bit sample value v, by the chip's own level
// curve: the odd entries 2k + 1 of LevelTable are the outputs of the fixed levels k. Ties keep the
// higher level.
constexpr uint8_t NearestLevel(uint32_t v) {
    const uint32_t t = v * 257;  // v / 255 * 65535, exactly
    int j = 1;
    while (j < 32 && t > LevelTable[j]) j += 2;
    if (j > 1 && (t - LevelTable[j - 2]) < (LevelTable[j] - t)) j -= 2;
    return static_cast<uint8_t>(j / 2);
}

// The level of every byte value, for unsigned samples; signed ones index it with the top bit
// flipped (v + 128).
struct LevelOfSample {
    uint8_t level[256];
    constexpr LevelOfSample() : level() {
        for (uint32_t v = 0; v < 256; ++v) level[v] = NearestLevel(v);
    }
};
constexpr LevelOfSample kLevelOfSample;

bool IsId(const uint8_t* data, const char* id) {
    return std::memcmp(data, id, 4) == 0;
}

struct Span {
    size_t at, size;
};

std::string TextAt(const uint8_t* data, Span text) {
    return std::string(reinterpret_cast<const char*>(data + text.at), text.size);
}

// Comments often carry padding and line ends; codes 0..32 go at both ends.
std::string Trimmed(const std::string& c) {
    auto keep = [](char ch) { return static_cast<unsigned char>(ch) > 32; };
    const auto first = std::find_if(c.begin(), c.end(), keep);
    const auto last = std::find_if(c.rbegin(), c.rend(), keep).base();
    return first < last ? std::string(first, last) : std::string();
}

}  // namespace

// Parses `bytes`, converting the digidrums in place; `out.data` is left to the caller.
static bool ParseInPlace(std::span<uint8_t> bytes, const std::string& name, YmSong& out,
                         LoadStatus& status) {
    uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    auto refuse = [&](LoadFailure why, const std::string& reason) {
        status.Set(why, name, reason);
        return false;
    };
    if (size < 4) return refuse(LoadFailure::TruncatedSong, "shorter than a YM identifier");

    YmSong song;
    int64_t fileLoop = -1;  // the loop frame the file gives, as int32; negative: none
    std::vector<Span> drums;
    Span texts[3] = {};  // title, author, comment, without their zero bytes
    if (IsId(data, "YM2!") || IsId(data, "YM3!") || IsId(data, "YM3b")) {
        // 14 register rows of FrameCount bytes from offset 4; "YM3b" ends with its loop frame.
        const bool withLoop = IsId(data, "YM3b");
        if (withLoop && size < 8)
            return refuse(LoadFailure::TruncatedSong, "no room for the loop frame");
        song.version = withLoop         ? YmVersion::Ym3b
                       : data[2] == '2' ? YmVersion::Ym2
                                        : YmVersion::Ym3;
        song.frameCount = static_cast<uint32_t>((size - (withLoop ? 8 : 4)) / 14);
        song.frameData = 4;
        if (withLoop) fileLoop = static_cast<int32_t>(LoadLe32(data + size - 4));
    } else if (IsId(data, "YM5!") || IsId(data, "YM6!")) {
        if (size < kYmHeaderBytes)
            return refuse(LoadFailure::TruncatedSong, "shorter than its header");
        song.version = IsId(data, "YM5!") ? YmVersion::Ym5 : YmVersion::Ym6;
        // The header's numbers are big-endian.
        const uint32_t frameTotal = LoadBe32(data + 12);
        song.attributes = LoadBe32(data + 16);
        const uint32_t drumTotal = LoadBe16(data + 20);
        const uint32_t loopStart = LoadBe32(data + 28);
        const uint32_t extraSize = LoadBe16(data + 32);

        size_t cursor = kYmHeaderBytes + extraSize;
        if (cursor > size)
            return refuse(LoadFailure::TruncatedSong, "extra data runs past the end");
        for (uint32_t d = 0; d < drumTotal; ++d) {
            if (size - cursor < 4)
                return refuse(LoadFailure::TruncatedSong, "digidrum size runs past the end");
            const uint32_t drumSize = LoadBe32(data + cursor);
            cursor += 4;
            if (drumSize > size - cursor)
                return refuse(LoadFailure::TruncatedSong, "digidrum runs past the end");
            drums.push_back({cursor, drumSize});
            cursor += drumSize;
        }
        for (Span& text : texts) {
            const uint8_t* zero =
                static_cast<const uint8_t*>(std::memchr(data + cursor, 0, size - cursor));
            if (zero == nullptr)
                return refuse(LoadFailure::TruncatedSong, "song text without terminating zero");
            text = {cursor, static_cast<size_t>(zero - (data + cursor))};
            cursor += text.size + 1;
        }
        if (frameTotal > (size - cursor) / 16)
            return refuse(LoadFailure::TruncatedSong, "register data runs past the end");
        song.frameCount = frameTotal;
        song.frameData = static_cast<uint32_t>(cursor);
        song.interleaved = (song.attributes & 1) != 0;
        song.masterClock = LoadBe32(data + 22);
        song.playerRate = LoadBe16(data + 26);
        fileLoop = static_cast<int32_t>(loopStart);
    } else {
        const std::string id(data, data + 4);
        const bool printable =
            std::all_of(id.begin(), id.end(), [](char c) { return c >= 32 && c < 127; });
        return refuse(LoadFailure::UnknownVersion,
                      printable ? "unknown YM version \"" + id + "\"" : "not a YM song");
    }
    if (song.frameCount == 0) return refuse(LoadFailure::TruncatedSong, "no register frame");
    // A loop frame past the last frame would send the players outside the register data.
    song.loopFrame =
        fileLoop >= 0 && fileLoop < song.frameCount ? static_cast<uint32_t>(fileLoop) : 0;

    // ---- The song is sound: convert and keep it. ----
    // Digidrums become chip levels in place: unsigned 8-bit, signed 8-bit (+128), or already
    // 4-bit and left alone.
    const bool signedDrums = (song.attributes & 2) != 0;
    const bool drums4Bit = (song.attributes & 4) != 0;
    song.drums.reserve(drums.size());
    for (const Span& drum : drums) {
        uint8_t* samples = data + drum.at;
        if (!drums4Bit) {
            const uint8_t flip = signedDrums ? 0x80 : 0x00;
            for (size_t i = 0; i < drum.size; ++i)
                samples[i] = kLevelOfSample.level[samples[i] ^ flip];
        }
        song.drums.push_back({static_cast<int32_t>(drum.size), samples});
    }
    if (song.version == YmVersion::Ym5 || song.version == YmVersion::Ym6) {
        song.title = TextAt(data, texts[0]);
        song.author = TextAt(data, texts[1]);
        song.comment = Trimmed(TextAt(data, texts[2]));
    }
    out = std::move(song);
    return true;
}

bool ParseYmSong(std::vector<uint8_t> bytes, const std::string& name, YmSong& song,
                 LoadStatus& status) {
    // The buffer is converted where it is, then shared read-only by the song and its copies; the
    // digidrum pointers stay valid because the vector never changes again.
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    YmSong parsed;
    if (!ParseInPlace(*owned, name, parsed, status)) return false;
    parsed.data = std::move(owned);
    song = std::move(parsed);
    return true;
}

}  // namespace plinkbox
