// Text from a file, made safe to print.
//
// Names, method fields and song texts come from files anyone can write; printed raw, a byte such
// as ESC (0x1B) starts a terminal control sequence. EscapeControls returns the text with every
// control character (0x00-0x1F and 0x7F) written as \xHH, and every other byte as it is (song
// texts are 8-bit, usually Latin-1, and file names UTF-8). Text already escaped stays the same,
// so a message may be escaped again as a whole.
#pragma once

#include <string>
#include <string_view>

namespace plinkbox {

inline std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace plinkbox
