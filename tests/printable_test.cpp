// Text from files: decoding it once (UTF-8 kept, anything else read as Latin-1) and showing it
// without any control character, in every form a terminal reads as one, and nothing else lost.
#include "common/printable.h"

#include <gtest/gtest.h>

#include <string>

using plinkbox::DecodeText;
using plinkbox::EscapeControls;
using plinkbox::PrintableText;

namespace {

TEST(EscapeControls, EscapesC0C1DelAndBytesThatAreNoUtf8AndKeepsEverythingElse) {
    const struct Case {
        std::string text, escaped;
    } cases[] = {
        {"song.lzh", "song.lzh"},
        {"-l\x1b"
         "c-",
         "-l\\x1bc-"},  // ESC c resets a terminal
        {"a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},                              // U+009B (CSI) in UTF-8
        {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},  // the ends of C1 in UTF-8
        {"\x9b"
         "2J",
         "\\x9b2J"},                                  // CSI as one 8-bit byte
        {"Ol\xe9 \xc9t\xe9", "Ol\\xe9 \\xc9t\\xe9"},  // a Latin-1 name: its letters are no UTF-8
        {"\xa0\xbf\xff", "\\xa0\\xbf\\xff"},
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x8e\xb5",
         "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"\xc4\x81", "\xc4\x81"},             // U+0101: its second byte is no C1
        {"\xe2\x82", "\\xe2\\x82"},           // cut short
        {"\xc0\x9b", "\\xc0\\x9b"},           // an overlong form is no sequence
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // nor is a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.text;
        EXPECT_EQ(EscapeControls(c.escaped), c.escaped)
            << c.text;  // escaping again changes nothing
    }
}

// The texts of the issue: a title written in UTF-8 stays as it is; one written in Latin-1 is
// read byte by byte (0xE9 is U+00E9, 0x96 the C1 control U+0096).
TEST(DecodeText, KeepsUtf8AndReadsAnythingElseAsLatin1) {
    const struct Case {
        std::string bytes, text;
    } cases[] = {
        {"Plain ASCII", "Plain ASCII"},
        {"Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91"
         "and\xc3\xba",
         "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91"
         "and\xc3\xba"},
        {"Caf\xe9 \x96 \xd1"
         "and\xfa",
         "Caf\xc3\xa9 \xc2\x96 \xc3\x91"
         "and\xc3\xba"},
        // One byte that is no UTF-8 makes the whole text Latin-1, its valid-looking pairs too.
        {"\xc3\xa9\xff", "\xc3\x83\xc2\xa9\xc3\xbf"},
        {"\xc2\x9b"
         "2J",
         "\xc2\x9b"
         "2J"},  // valid UTF-8, control or not: kept for the showing
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeText(c.bytes), c.text) << c.bytes;
}

TEST(PrintableText, ControlsBecomeSpacesAndWhatIsNoUtf8BecomesTheReplacementCharacter) {
    EXPECT_EQ(PrintableText("one\ntwo\tthree"), "one two three");
    EXPECT_EQ(PrintableText("T\xc2\x9b"
                            "2J\x1b"
                            "c\x7f"),
              "T 2J c ");
    EXPECT_EQ(PrintableText("Caf\xc3\xa9 \xe2\x80\x93 \xc2\xa0"),
              "Caf\xc3\xa9 \xe2\x80\x93 \xc2\xa0");
    EXPECT_EQ(PrintableText("a\x9b"
                            "b"),
              "a\xef\xbf\xbd"
              "b");
}

}  // namespace
