// Readings guessed from names: kana to half-width katakana (voiced marks,
// small kana, the long mark), names read through MeCab with the family and
// given name apart, names with no reading left without one, and a reading
// cut to its field without parting a kana from its voicing mark.
#include <gtest/gtest.h>

#include <string>

#include "exchange/reading.h"
#include "exchange/text_codec.h"
#include "tests/support/utf8.h"

namespace {

std::string sjis(const char8_t* utf8) {
    std::string out;
    EXPECT_TRUE(utf8_to_sjis(U8(utf8), out));
    return out;
}

TEST(Reading, KanaBecomeHalfWidthKatakana) {
    struct Case {
        const char8_t* kana;
        const char8_t* half;
    };
    const Case cases[] = {
        {u8"やまだ たろう", u8"ﾔﾏﾀﾞ ﾀﾛｳ"}, {u8"ガッコウ", u8"ｶﾞｯｺｳ"},   {u8"ぱぴぷぺぽ", u8"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
        {u8"ヴィーナス", u8"ｳﾞｨｰﾅｽ"},     {u8"ヶ・ヰヱヮ", u8"ｹ･ｲｴﾜ"}, {u8"しょう　こ", u8"ｼｮｳ ｺ"},
    };
    for (const Case& c : cases) {
        std::string half;
        EXPECT_TRUE(reading_half_width(U8(c.kana), &half)) << U8(c.kana);
        EXPECT_EQ(half, sjis(c.half)) << U8(c.kana);
    }
    std::string half;
    EXPECT_FALSE(reading_half_width(U8(u8"やまだA"), &half));
    EXPECT_FALSE(reading_half_width(U8(u8"山"), &half));
}

TEST(Reading, NamesAreReadWithMecab) {
    struct Case {
        const char8_t* name;
        const char8_t* reading;  // null: none can be guessed
    };
    const Case cases[] = {
        {u8"山田太郎", u8"ﾔﾏﾀﾞ ﾀﾛｳ"},
        {u8"佐藤　花子", u8"ｻﾄｳ ﾊﾅｺ"},
        {u8"鈴木 さくら", u8"ｽｽﾞｷ ｻｸﾗ"},
        {u8"Jane Smith", nullptr},
    };
    for (const Case& c : cases) {
        std::string reading, why;
        const int outcome = reading_guess(sjis(c.name), &reading, &why);
        ASSERT_NE(outcome, READING_NO_MECAB) << why;
        if (c.reading == nullptr) {
            EXPECT_EQ(outcome, READING_UNKNOWN) << U8(c.name);
            EXPECT_EQ(reading, "");
            continue;
        }
        EXPECT_EQ(outcome, READING_MADE) << U8(c.name);
        EXPECT_EQ(reading, sjis(c.reading)) << U8(c.name) << " read " << to_utf8(reading);
    }
}

TEST(Reading, LongReadingsAreCutToTheFieldBeforeAVoicedKana) {
    // 29 bytes of ｱ, then ガ (ｶﾞ): the ｶ would be the 30th byte, its mark the 31st.
    std::string name;
    for (int i = 0; i < 29; ++i) name += U8s(u8"あ");
    name += U8s(u8"が");
    std::string sjis_name;
    ASSERT_TRUE(utf8_to_sjis(name, sjis_name));
    std::string reading, why;
    ASSERT_EQ(reading_guess(sjis_name, &reading, &why), READING_MADE) << why;
    EXPECT_EQ(reading, std::string(29, '\xB1'));
}

}  // namespace
