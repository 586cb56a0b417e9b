// Escaping text from files before it is printed: every control character, in every form a
// terminal reads as one, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "common/printable.h"

using plinkbox::EscapeControls;

namespace {

TEST(EscapeControls, EscapesC0C1AndDelAndKeepsEverythingElse) {
    const struct Case {
        std::string text, escaped;
    } cases[] = {
        {"song.lzh", "song.lzh"},
        {"-l\x1b" "c-", "-l\\x1bc-"},                 // ESC c resets a terminal
        {"a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},            // U+009B (CSI) in UTF-8
        {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},  // the ends of C1 in UTF-8
        {"\x9b" "2J", "\\x9b2J"},                     // CSI as one 8-bit byte
        {"Ol\xe9 \xc9t\xe9", "Ol\xe9 \xc9t\xe9"},      // Latin-1 letters stay
        {"\xa0\xbf\xff", "\xa0\xbf\xff"},             // Latin-1 above C1 stays
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"\xc4\x81", "\xc4\x81"},                     // U+0101: its second byte is no C1
        {"\xe2\x82", "\xe2\\x82"},                    // cut short: the lone 0x82 is C1
        {"\xc0\x9b", "\xc0\\x9b"},                    // an overlong form is no sequence
        {"\xed\xa0\x80", "\xed\xa0\\x80"},            // nor is a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.text;
        EXPECT_EQ(EscapeControls(c.escaped), c.escaped) << c.text;  // escaping again changes nothing
    }
}

}  // namespace
