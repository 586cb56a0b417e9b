// Text from a file, made safe to print.
//
// Names, method fields and song texts come from files anyone can write; printed raw, a byte such
// as ESC (0x1B) starts a terminal control sequence. EscapeControls returns the text with every
// control character written as \xHH and everything else as it is. Control characters are C0
// (0x00-0x1F), DEL (0x7F) and C1 (U+0080-U+009F: CSI, U+009B, starts a sequence just as ESC [
// does). Texts are bytes of no declared encoding (song texts are 8-bit, usually Latin-1; file
// names UTF-8), so C1 is recognised in both forms: as a UTF-8 sequence (C2 80..C2 9F: both bytes
// are escaped) and as a single byte 0x80-0x9F that is not part of a valid UTF-8 sequence (what
// an 8-bit terminal reads as C1). Other UTF-8 sequences and other bytes stay as they are. Text
// already escaped stays the same, so a message may be escaped again as a whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plinkbox {

// The length of the valid UTF-8 sequence of two to four bytes that starts at text[at], or 0.
inline size_t Utf8SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

inline std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (const size_t length = Utf8SequenceLength(text, i)) {
            if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                escape(text[i]);
                escape(text[i + 1]);
            } else {
                out.append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
            escape(text[i]);
        } else {
            out += text[i];
        }
        ++i;
    }
    return out;
}

}  // namespace plinkbox
