// Shift-JIS pairs and JIS codes, and CP932 <-> UTF-8 with characters that
// have no form in the target dropped one at a time.
#include <gtest/gtest.h>

#include "tests/support/utf8.h"
#include "toolkit/sjis.h"

namespace {

TEST(Sjis, PairsAndJisCodes) {
    struct Case {
        uint8_t lead, trail;
        uint16_t jis;
    } cases[] = {
        {0x81, 0x40, 0x2121},  // ideographic space
        {0x88, 0x9F, 0x3021},  // 亜
        {0x86, 0xA2, 0x2C24},  // first ruled piece
        {0x86, 0xAC, 0x2C2E}, {0x9F, 0xFC, 0x5E7E}, {0xE0, 0x40, 0x5F21},
        {0xEA, 0xA4, 0x7426}, {0xEB, 0xDB, 0x765D},                   // the return-key user character
        {0x81, 0x7F, 0},                                              // 7Fh is no trail byte
        {0x81, 0x3F, 0},      {0x81, 0xFD, 0},      {0xF0, 0x40, 0},  // beyond the JIS rows
        {0x41, 0x40, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sjis_to_jis(c.lead, c.trail), c.jis) << std::hex << int(c.lead) << " " << int(c.trail);
        if (c.jis == 0) continue;
        uint8_t lead = 0, trail = 0;
        ASSERT_TRUE(jis_to_sjis(c.jis, &lead, &trail));
        EXPECT_EQ(lead, c.lead);
        EXPECT_EQ(trail, c.trail);
    }
    uint8_t lead, trail;
    EXPECT_FALSE(jis_to_sjis(0x2020, &lead, &trail));
    EXPECT_FALSE(jis_to_sjis(0x7F21, &lead, &trail));
}

TEST(Sjis, EveryJisCodeRoundTrips) {
    for (int row = 0x21; row <= 0x7E; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            uint16_t jis = static_cast<uint16_t>(row << 8 | cell);
            uint8_t lead, trail;
            ASSERT_TRUE(jis_to_sjis(jis, &lead, &trail));
            ASSERT_TRUE(sjis_is_lead(lead));
            ASSERT_EQ(sjis_to_jis(lead, trail), jis);
        }
}

TEST(Sjis, Cp932AndUtf8) {
    std::string sjis = "名刺ｶﾅ ABC";
    EXPECT_EQ(cp932_to_utf8(sjis.data(), sjis.size()), U8s(u8"名刺ｶﾅ ABC"));
    std::string utf8 = U8s(u8"東京都 ｱｲｳ");
    EXPECT_EQ(utf8_to_cp932(utf8.data(), utf8.size()), "東京都 ｱｲｳ");
    // Characters without a form in the target are dropped, the rest kept.
    std::string emoji = U8s(u8"a😀b名");
    EXPECT_EQ(utf8_to_cp932(emoji.data(), emoji.size()), "ab名");
    const char bad[] = {'x', '\x81', '\x7F', 'y'};
    EXPECT_EQ(cp932_to_utf8(bad, sizeof bad), "x\x7Fy");
    const char cut[] = {'z', '\x88'};  // a lead byte without its trail
    EXPECT_EQ(cp932_to_utf8(cut, sizeof cut), "z");
    EXPECT_EQ(cp932_to_utf8(nullptr, 0), "");
}

}  // namespace
