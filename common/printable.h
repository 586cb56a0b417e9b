// Text from files: one rule for reading it and one for showing it.
//
//   song.title = DecodeText(bytes);                 // once, when a song is loaded: UTF-8
//   PrintError(EscapeControls(path + ": ..."));     // a name or a message: "\x1b" shown as text
//   shown = PrintableText(song.title);              // a song's text on a terminal, in a tag
//
// Reading. Song texts are bytes of no declared encoding: Atari ST and DOS tools wrote 8-bit
// Latin-1, newer ones UTF-8. DecodeText keeps a text that is valid UTF-8 as it is and reads any
// other byte by byte as Latin-1, so what comes out is always UTF-8 (and a Latin-1 text that
// happens to be valid UTF-8 is rare: it would need a letter such as 'Ã' followed by a symbol).
//
// Showing. Names, method fields and song texts come from files anyone can write; printed raw, a
// byte such as ESC (0x1B) starts a terminal control sequence. Control characters are C0
// (0x00-0x1F), DEL (0x7F) and C1 (U+0080-U+009F: CSI, U+009B, starts a sequence just as ESC [
// does). EscapeControls writes every control character, and every byte that is not part of a
// valid UTF-8 sequence (a Latin-1 file name, a lone 0x9B that an 8-bit terminal reads as CSI),
// as \xHH, so that what it returns is valid UTF-8 with no control character in it; escaping
// again changes nothing. PrintableText, for texts already decoded, turns each control character
// into a space (a comment's line breaks included) and anything that is not UTF-8 into U+FFFD.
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

// Walks `text` as UTF-8: `character(sequence, control)` for each ASCII byte or valid sequence
// (`control` for C0, DEL and C1), `invalid(byte)` for each byte that is part of none.
template <typename Character, typename Invalid>
void ScanUtf8(std::string_view text, Character&& character, Invalid&& invalid) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            character(text.substr(i, 1), byte < 0x20 || byte == 0x7F);
            ++i;
        } else if (const size_t length = Utf8SequenceLength(text, i)) {
            // C1 is C2 80..C2 9F in UTF-8.
            character(text.substr(i, length),
                      byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
            i += length;
        } else {
            invalid(text[i]);
            ++i;
        }
    }
}

inline bool IsUtf8(std::string_view text) {
    bool valid = true;
    ScanUtf8(
        text, [](std::string_view, bool) {}, [&](char) { valid = false; });
    return valid;
}

inline std::string DecodeText(std::string_view bytes) {
    if (IsUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// "\xHH" for one byte.
inline void AppendByteEscape(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

inline std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ScanUtf8(
        text,
        [&](std::string_view sequence, bool control) {
            if (!control) {
                out.append(sequence);
                return;
            }
            for (const char c : sequence) AppendByteEscape(out, c);
        },
        [&](char c) { AppendByteEscape(out, c); });
    return out;
}

inline std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ScanUtf8(
        text,
        [&](std::string_view sequence, bool control) {
            control ? void(out += ' ') : void(out.append(sequence));
        },
        [&](char) { out += "\xEF\xBF\xBD"; });
    return out;
}

}  // namespace plinkbox
