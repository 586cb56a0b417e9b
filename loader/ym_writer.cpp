/*
 * Turns a YmSongFile held in memory into the bytes of a YM file. BuildYmFile writes the four-byte
 * identifier first. For "YM2!", "YM3!" and "YM3b" it then writes 14 register rows, the trailer,
 * and for "YM3b" the loop frame. Otherwise it writes a 34-byte big-endian header, extra data,
 * size-prefixed digidrums, three zero-terminated texts, the frames and the trailer. The local
 * helpers all append to one growing vector.
 */
#include "loader/ym_writer.h"

#include <cstring>
#include <stdexcept>

#include "loader/byte_order.h"

namespace plinkbox {

namespace {

void Append(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + count);
}

// Writes every frame's byte r before any byte r+1: two frames and 14 registers give 28 bytes,
// ordered f0[0], f1[0], f0[1] and so on.
void AppendRegisterMajor(std::vector<uint8_t>& out, const YmSongFile& song, int registers) {
    for (int r = 0; r < registers; ++r)
        for (const YmSongFile::Frame& f : song.frames) out.push_back(f[r]);
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
    // A zero byte inside the text would cut it short at that point when the file is read back.
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument("YM song text holds a zero byte");
    Append(out, text.data(), text.size());
    out.push_back(0);
}

}  // namespace

std::vector<uint8_t> BuildYmFile(const YmSongFile& song) {
    std::vector<uint8_t> out;
    Append(out, YmIdentifier(song.version), 4);

    if (song.version == YmVersion::Ym2 || song.version == YmVersion::Ym3 ||
        song.version == YmVersion::Ym3b) {
        AppendRegisterMajor(out, song, 14);
        Append(out, song.trailer.data(), song.trailer.size());
        if (song.version == YmVersion::Ym3b) {
            uint8_t loop[4];
            StoreLe32(loop, song.loopFrame);
            Append(out, loop, 4);
        }
        return out;
    }

    // Both counts go into 16-bit header fields, and the casts below would silently truncate
    // anything larger.
    if (song.drums.size() > 0xFFFF || song.extraData.size() > 0xFFFF)
        throw std::invalid_argument("YM header cannot hold that many digidrums or extra bytes");
    uint8_t header[34] = {};
    std::memcpy(header, YmIdentifier(song.version), 4);
    std::memcpy(header + 4, song.checkText.data(), 8);
    StoreBe32(header + 12, static_cast<uint32_t>(song.frames.size()));
    // For example, an interleaved song with signed drums gets attributes 1 | 2 = 3.
    const uint32_t attributes = (song.interleaved ? kAttrInterleaved : 0) |
                                (song.signedDrums ? kAttrSignedDrums : 0) |
                                (song.drums4Bit ? kAttrDrums4Bit : 0);
    StoreBe32(header + 16, attributes);
    StoreBe16(header + 20, static_cast<uint16_t>(song.drums.size()));
    StoreBe32(header + 22, song.masterClock);
    StoreBe16(header + 26, song.playerRate);
    StoreBe32(header + 28, song.loopFrame);
    StoreBe16(header + 32, static_cast<uint16_t>(song.extraData.size()));
    // The assign replaces the identifier appended above, since the header already holds it at
    // offset 0.
    out.assign(header, header + 34);

    Append(out, song.extraData.data(), song.extraData.size());
    for (const std::vector<uint8_t>& drum : song.drums) {
        uint8_t size[4];
        StoreBe32(size, static_cast<uint32_t>(drum.size()));
        Append(out, size, 4);
        Append(out, drum.data(), drum.size());
    }
    AppendText(out, song.title);
    AppendText(out, song.author);
    AppendText(out, song.comment);
    if (song.interleaved) {
        // Unlike the older layouts, all 16 bytes per frame are written, including the two effect
        // bytes.
        AppendRegisterMajor(out, song, 16);
    } else {
        for (const YmSongFile::Frame& f : song.frames) Append(out, f.data(), f.size());
    }
    Append(out, song.trailer.data(), song.trailer.size());
    return out;
}

}  // namespace plinkbox
