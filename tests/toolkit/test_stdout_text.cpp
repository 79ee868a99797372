// Standard output in the user's character set: a set that holds Japanese is
// kept, any other (or none) becomes UTF-8; ASCII text keeps its bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/utf8.h"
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

}  // namespace
