// The list row text byte for byte, and page/row of an ordinal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cards/card_list.h"

namespace {

const std::string S = "\x86\xAC";  // the vertical-line character

std::string row(std::string_view name, std::string_view phone, std::string_view c1, std::string_view c2,
                std::string_view a1) {
    char out[LIST_ROW_CELLS + 1];
    std::memset(out, 'X', sizeof out);
    list_row_text(out, name, phone, c1, c2, a1);
    EXPECT_EQ(std::strlen(out), size_t(LIST_ROW_CELLS));
    return out;
}

std::string pad(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

TEST(ListRows, EmptyRowIsSpacesAndSeparators) {
    EXPECT_EQ(row("", "", "", "", ""),
              std::string(12, ' ') + S + std::string(12, ' ') + S + std::string(12, ' ') + S +
                  std::string(10, ' ') + S + std::string(12, ' ') + S + std::string(10, ' '));
}

TEST(ListRows, ColumnsAreCutAndPadded) {
    const std::string name = "山田太郎";
    const std::string out =
        row(name, "03-1234-567890", "株式会社東京商事販売", "営業本部第一", "東京都千代田区丸の内");
    EXPECT_EQ(out,
              pad(name, 12) + S + "03-1234-5678" + S + "株式会社東京" + S + "営業本部第" + S +
                  "東京都千代田" + S + std::string(10, ' '));
    // Separators at cells 12-13, 26-27, 40-41, 52-53, 66-67.
    for (int at : {12, 26, 40, 52, 66}) EXPECT_EQ(out.substr(at, 2), S) << at;
}

TEST(ListRows, HalfWidthTextCountsBytes) {
    const std::string out = row("ｱｲｳｴｵｶｷｸｹｺｻｼｽ", "", "ABCDEFGHIJKLMN", "abcdefghijk", "x");
    EXPECT_EQ(out.substr(0, 12), "ｱｲｳｴｵｶｷｸｹｺｻｼ");
    EXPECT_EQ(out.substr(28, 12), "ABCDEFGHIJKL");
    EXPECT_EQ(out.substr(42, 10), "abcdefghij");
}

TEST(ListRows, DoubleByteCharacterIsNeverCutInHalf) {
    // "a" then six kanji: the sixth would need bytes 11 and 12.
    const std::string out = row("a山田太郎花子", "", "", "", "");
    EXPECT_EQ(out.substr(0, 14), "a山田太郎花 " + S);
}

TEST(ListRows, TextIsBoundedByItsView) {
    // A blank-padded field without NUL, seen through a view of its length.
    const char field[6] = {'A', 'B', ' ', ' ', ' ', ' '};
    const std::string out = row(std::string_view(field, 6), "", "", "", "");
    EXPECT_EQ(out.substr(0, 12), pad("AB", 12));
    // A lead byte as the last byte of the view is dropped.
    const std::string cut = row(std::string_view("ab\x93", 3), "", "", "", "");
    EXPECT_EQ(cut.substr(0, 12), pad("ab", 12));
}

TEST(ListRows, SpotOfOrdinal) {
    struct Case {
        int32_t p;
        int32_t page;
        int row;
    };
    const Case cases[] = {{1, 1, 1},   {18, 1, 18}, {19, 1, 19}, {20, 2, 1},
                          {38, 2, 19}, {39, 3, 1},  {0, 1, 19},  {50000, 2632, 11}};
    for (const Case& c : cases) {
        const ListSpot s = list_spot_of(c.p);
        EXPECT_EQ(s.page, c.page) << c.p;
        EXPECT_EQ(s.row, c.row) << c.p;
    }
}

}  // namespace
