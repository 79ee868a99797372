// Mended conversions: each kind of character without a Shift-JIS code
// takes its nearest form (compatibility form, letter without its accent, a
// spelling, else 〓); text that converts as it stands is not mended.
// Telephone numbers as the entry form writes them.
#include <gtest/gtest.h>

#include <string>

#include "exchange/text_codec.h"
#include "exchange/text_mend.h"

namespace {

std::string u8s(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(TextMend, EachCharacterTakesItsNearestForm) {
    const struct {
        const char8_t* in;
        const char8_t* out;
        bool mended;
    } cases[] = {
        {u8"山田 ﾀﾛｳ ①", u8"山田 ﾀﾛｳ ①", false},  // Shift-JIS has them all
        {u8"ﬁle™", u8"fileTM", true},            // compatibility forms
        {u8"Jürgen Ōkubo Café", u8"Jurgen Okubo Cafe", true},  // accents dropped
        {u8"Straße Øre", u8"Strasse Ore", true},              // spelled
        {u8"笑顔😀", u8"笑顔〓", true},                         // no nearer form
        {u8"a\xff" "b", u8"a〓b", true},                        // a byte that is no UTF-8
    };
    for (const auto& c : cases) {
        std::string sjis;
        EXPECT_EQ(utf8_to_sjis_mended(u8s(c.in), sjis), c.mended) << u8s(c.in);
        EXPECT_EQ(to_utf8(sjis), u8s(c.out)) << u8s(c.in);
    }
}

TEST(TextMend, NumbersAsTheEntryFormWritesThem) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"+81 3-1234-5678", "03-1234-5678"}, {"+81312345678", "0312345678"},
        {"+81 (0)3 1234 5678", "03-1234-5678"}, {"03 1234 5678", "03-1234-5678"},
        {"080.2222.3333", "080-2222-3333"}, {"(03) 1234-5678", "03-1234-5678"},
        {"+49 170 1234567", "+49-170-1234567"},  // another country's: still refused by the check
        {"\x82\x4f\x82\x52\x81\x7c\x82\x50", "03-1"},  // full-width digits and hyphen
    };
    for (const auto& c : cases) EXPECT_EQ(phone_normalised(c.in), c.out) << c.in;
}

}  // namespace
