// Standard output in the user's character set: a set that holds Japanese is
// kept, any other (or none) becomes UTF-8; ASCII text keeps its bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/utf8.h"
#include "toolkit/file_name.h"
#include "toolkit/stdout_text.h"

namespace {

TEST(StdoutText, CharsetThatHoldsJapaneseIsKeptOthersBecomeUtf8) {
    struct Case {
        const char* codeset;
        const char* chosen;
    } cases[] = {
        {"UTF-8", "UTF-8"},          {"EUC-JP", "EUC-JP"},    {"SHIFT_JIS", "SHIFT_JIS"},
        {"ANSI_X3.4-1968", "UTF-8"}, {"ISO-8859-1", "UTF-8"}, {"", "UTF-8"},
        {"NO-SUCH-SET", "UTF-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(stdout_charset_for(c.codeset), c.chosen) << c.codeset;
}

TEST(StdoutText, JapaneseIsConvertedAsciiKeepsItsBytes) {
    EXPECT_EQ(stdout_text("終了 (A) (11)", "UTF-8"), U8s(u8"終了 (A) (11)"));
    EXPECT_EQ(stdout_text("終了 (A) (11)", "EUC-JP"), "\xBD\xAA\xCE\xBB (A) (11)");
    EXPECT_EQ(stdout_text("'EXIT' で戻ります.", "SHIFT_JIS"), "'EXIT' で戻ります.");
    const std::string ascii = "SYSTEM ERROR! (135)\n\x01~\\";
    EXPECT_EQ(stdout_text(ascii.c_str(), "EUC-JP"), ascii);
    EXPECT_EQ(stdout_text(ascii.c_str(), "UTF-8"), ascii);
}

// File names typed on the screens: the whole name in the character set, or
// refused when one character has no form there or the bytes are no
// Shift-JIS text.
TEST(FileNames, TypedNamesInTheLocalesCharacterSet) {
    struct Case {
        const char* charset;
        const char* typed;
        bool made;
        std::string name;
    } cases[] = {
        {"UTF-8", "名刺.txt", true, U8s(u8"名刺.txt")},
        {"UTF-8", "ｶｰﾄﾞ①.txt", true, U8s(u8"ｶｰﾄﾞ①.txt")},
        {"EUC-JP", "名刺.txt", true, "\xCC\xBE\xBB\xC9.txt"},
        {"EUC-JP", "①.txt", false, ""},  // NEC row 13: not in EUC-JP
        {"UTF-8", "a\x82", false, ""},    // a lead byte without its trail
        {"UTF-8", "a\x82 b", false, ""},
        {"NO-SUCH-SET", "名刺", false, ""},
        {"NO-SUCH-SET", "cards.txt", true, "cards.txt"},  // ASCII keeps its bytes
        {"UTF-8", "", true, ""},
    };
    for (const Case& c : cases) {
        std::string name = "stale";
        EXPECT_EQ(file_name_in_charset(c.charset, c.typed, &name), c.made) << c.typed << " " << c.charset;
        if (c.made) {
            EXPECT_EQ(name, c.name) << c.typed << " " << c.charset;
        }
    }
}

// Names from the host (a PDF file, a printer queue) back in Shift-JIS for a
// message; a character without a Shift-JIS form is left out.
TEST(FileNames, HostNamesShownInShiftJis) {
    EXPECT_EQ(file_name_from_charset("UTF-8", U8s(u8"名刺①.pdf")), "名刺①.pdf");
    EXPECT_EQ(file_name_from_charset("UTF-8", "B\xC3\xBCro\xF0\x9F\x98\x80.pdf"), "Bro.pdf");  // ü, U+1F600
    EXPECT_EQ(file_name_from_charset("EUC-JP", "\xCC\xBE\xBB\xC9.pdf"), "名刺.pdf");
    EXPECT_EQ(file_name_from_charset("NO-SUCH-SET", "Office_Laser"), "Office_Laser");
}

}  // namespace
