/*
 * Strips the leading character from an argument text and converts numeric text to a signed 32-bit
 * integer; a failed conversion is an empty optional, and InvalidIntegerMessage builds its message
 * separately.
 */
#include "lib/text_argument.h"

#include <cstring>

namespace plinkbox {

std::string_view ArgumentValue(const char* text) {
    if (text == nullptr || text[0] == '\0') return {};
    // Skips the first character only; "a" gives an empty view.
    return std::string_view(text + 1, std::strlen(text + 1));
}

namespace {

// Returns -1 for any character that is not a digit of the base; letters count only when hex.
int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> ParseInteger(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < value.size() && value[i] == '$') {
        hex = true;
        ++i;
    } else if (i < value.size() && (value[i] == 'x' || value[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < value.size() && value[i] == '0' &&
               (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", fails.
    if (i == value.size()) return std::nullopt;  // no digits
    // The magnitude may reach 2^31 only for a negative number.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    const int base = hex ? 16 : 10;
    int64_t magnitude = 0;
    for (; i < value.size(); ++i) {
        const int digit = DigitValue(value[i], hex);
        if (digit < 0) return std::nullopt;
        magnitude = magnitude * base + digit;
        // Checking after every digit keeps magnitude far below int64 range; "-2147483648" reaches
        // the limit exactly and passes.
        if (magnitude > limit) return std::nullopt;
    }
    // Negating 2^31 gives -2^31, which int32 holds.
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::string InvalidIntegerMessage(std::string_view value) {
    // Appended piece by piece: GCC 12 at -O3 misreads `"'" + std::string(...)` as an
    // overlapping copy (-Wrestrict) and -Werror stops the build.
    std::string message = "'";
    message.append(value);
    message.append("' is not a valid integer value");
    return message;
}

}  // namespace plinkbox
