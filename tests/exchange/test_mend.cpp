// Mending outside values: characters without a Shift-JIS code through
// their compatibility form, their obvious form or 〓; line ends; cuts at a
// character boundary; telephone numbers in the entry form's form.
#include <gtest/gtest.h>

#include <string>

#include "exchange/mend.h"
#include "exchange/text_codec.h"
#include "tests/support/utf8.h"

namespace {

struct TextCase {
    const char8_t* in;
    size_t room;
    const char8_t* field;  // UTF-8 of the Shift-JIS result
    bool mended;
};

TEST(Mend, TextForAField) {
    const TextCase cases[] = {
        {u8"山田 太郎", 20, u8"山田 太郎", false},
        {u8"Müller", 20, u8"Muller", true},                 // the letter without its mark
        {u8"Straße Œuvre", 20, u8"Strasse OEuvre", true},  // obvious forms
        {u8"①㍻ﾊﾝｶｸ", 20, u8"①㍻ﾊﾝｶｸ", false},             // Shift-JIS has them
        {u8"ｶ\xE2\x84\xA2", 20, u8"ｶTM", true},              // ™ through NFKC
        {u8"\xE3\x80\x9C\xE2\x88\x92", 20, u8"～－", true},  // wave dash, minus
        {u8"e\xCC\x81t\xC3\xA9", 20, u8"ete", true},          // a lone mark dropped
        {u8"a😀b", 20, u8"a〓b", true},
        {u8"a\xFF" u8"b", 20, u8"a〓b", true},  // no UTF-8
        {u8"one\r\ntwo\nthree", 20, u8"one two three", true},
        {u8"あいう", 5, u8"あい", true},  // cut between characters
        {u8"abcdef", 6, u8"abcdef", false},
    };
    for (const TextCase& c : cases) {
        const MendedText m = mend_text(U8(c.in), c.room);
        EXPECT_EQ(to_utf8(m.sjis), U8(c.field)) << U8(c.in);
        EXPECT_LE(m.sjis.size(), c.room) << U8(c.in);
        EXPECT_EQ(!m.done.empty(), c.mended) << U8(c.in) << ": " << m.done;
    }
    const std::string said = U8s(u8"characters without a Shift-JIS code replaced: ü → u");
    EXPECT_EQ(mend_text(U8(u8"M\u00FCller"), 20).done, said);
    EXPECT_EQ(mend_text(U8(u8"あいう"), 5).done, "cut to 4 bytes");
    const MendedText nul = mend_text(std::string("a\0b", 3), 20);
    EXPECT_EQ(nul.sjis, "ab");
    EXPECT_EQ(nul.done, "NUL bytes left out");
}

TEST(Mend, PhoneNumbers) {
    const std::pair<const char8_t*, const char8_t*> cases[] = {
        {u8"03-1234-5678", u8"03-1234-5678"},
        {u8"+81 90-1234-5678", u8"090-1234-5678"},
        {u8"+81312345678", u8"0312345678"},
        {u8"+81 (0)3 1234 5678", u8"03-1234-5678"},
        {u8"03 1234 5678", u8"03-1234-5678"},
        {u8"(03) 1234.5678", u8"03-1234-5678"},
        {u8"０３－１２３４－５６７８", u8"03-1234-5678"},
        {u8"03ー1234ー5678", u8"03-1234-5678"},
        {u8"tel:+81-3-1234-5678", u8"03-1234-5678"},
        {u8"+1 212 555 0100", u8"+1-212-555-0100"},  // left for the check to refuse
        {u8"03-1234 内線 12", u8"03-1234-内線-12"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mend_phone(U8(in)), U8(out)) << U8(in);
}

}  // namespace
