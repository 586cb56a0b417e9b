// The text argument convention of the exported entry points: a zero-terminated text whose
// first character is ignored (null counts as empty), and the integer conversion of numeric
// arguments.
//
//   ArgumentValue("x$80") == "$80";  ParseInteger("$80") == 128;  ParseInteger("1 ") fails.
//
// Integers: leading blanks (space, tab), one optional "+" or "-", then decimal digits, or a "$",
// "x" or "0x" prefix (x in either case) and hexadecimal digits. Nothing may follow the digits.
// The value, sign applied, must fit in a signed 32-bit integer; a failure is a result, not an
// exception, and the caller forms the message with InvalidIntegerMessage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plinkbox {

std::string_view ArgumentValue(const char* text);
std::optional<int32_t> ParseInteger(std::string_view value);
std::string InvalidIntegerMessage(
    std::string_view value);  // "'<value>' is not a valid integer value"

}  // namespace plinkbox
