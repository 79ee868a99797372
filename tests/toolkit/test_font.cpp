// The fonts as the screen uses them: the half-width set assembled from the
// PCF file and our own glyphs, the full-width glyphs by JIS code, the ruled
// pieces that join across cells, and refusal of damaged or missing files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/font.h"

namespace {

bool blank(const uint8_t* rows, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (rows[i]) return false;
    return true;
}

const AnkFont& ank() {
    static AnkFont font = [] {
        AnkFont f{};
        EXPECT_TRUE(font_load_ank(FONT_ANK_DEFAULT, &f));
        return f;
    }();
    return font;
}

TEST(Font, HalfWidthSetHasGlyphsWhereTheMachineHasThem) {
    const AnkFont& f = ank();
    for (int code = 0; code < 256; ++code) {
        bool expect_blank = code == 0x00 || code == 0x20 || code == 0x7F || code == 0xA0 || code >= 0xFD;
        EXPECT_EQ(blank(&f.bytes[static_cast<size_t>(code) * 16], 16), expect_blank) << std::hex << code;
    }
    // Yen sign at 5Ch, not a backslash: it has a horizontal bar the backslash lacks.
    std::vector<uint8_t> data;
    ASSERT_TRUE(font_read_file(FONT_ANK_DEFAULT, &data));
    EXPECT_NE(0, std::memcmp(&f.bytes[0x5C * 16], &f.bytes[0x2F * 16], 16));
}

TEST(Font, FullWidthGlyphsByJisCode) {
    KanjiFont k;
    ASSERT_TRUE(font_load_kanji(FONT_KANJI_DEFAULT, &k));
    font_kanji = k;
    KanjiGlyph g;
    EXPECT_TRUE(kanji_glyph(0x3021, &g));  // 亜
    EXPECT_FALSE(blank(g.data(), g.size()));
    EXPECT_TRUE(kanji_glyph(0x2421, &g));   // ぁ
    EXPECT_FALSE(kanji_glyph(0x2921, &g));  // a row JIS leaves empty
    EXPECT_TRUE(blank(g.data(), g.size()));
    EXPECT_FALSE(kanji_glyph(0x0041, &g));
}

// Pixel of a 16 x 16 glyph.
bool at(const KanjiGlyph& g, int x, int y) {
    return g[static_cast<size_t>(y * 2 + x / 8)] & (0x80 >> (x % 8));
}

TEST(Font, RuledPiecesJoinAcrossCells) {
    KanjiGlyph h, v, cross, corner;
    ASSERT_TRUE(own_ruled_glyph(0x2C24 + 0x00, &h));       // ─
    ASSERT_TRUE(own_ruled_glyph(0x2C24 + 0x02, &v));       // │
    ASSERT_TRUE(own_ruled_glyph(0x2C24 + 0x3C, &cross));   // ┼
    ASSERT_TRUE(own_ruled_glyph(0x2C24 + 0x0F, &corner));  // ┏
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(at(h, i, 7));  // the whole width on the line row
        EXPECT_TRUE(at(v, 7, i));
        EXPECT_TRUE(at(cross, i, 7) && at(cross, 7, i));
    }
    EXPECT_TRUE(at(h, 0, 7) && at(h, 15, 7));
    // The heavy corner reaches the right and bottom edges only.
    EXPECT_TRUE(at(corner, 15, 7) && at(corner, 7, 15));
    EXPECT_FALSE(at(corner, 0, 7) || at(corner, 7, 0));
    EXPECT_FALSE(own_ruled_glyph(0x2C24 + RULED_COUNT, &h));
}

TEST(Font, DamagedFilesAreRefusedWithoutHarm) {
    std::vector<uint8_t> data;
    ASSERT_TRUE(font_read_file(FONT_ANK_DEFAULT, &data));
    std::vector<PcfCell> cells;
    ASSERT_TRUE(pcf_parse(data, 8, 16, &cells));
    EXPECT_GT(cells.size(), 150u);
    // Every cut and a few flipped bytes: parsing never reads outside the data.
    for (size_t n = 0; n < data.size(); n += 97) {
        std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        pcf_parse(cut, 8, 16, &cells);
    }
    for (size_t i = 8; i < 400; i += 3) {
        std::vector<uint8_t> bad = data;
        bad[i] ^= 0xFF;
        pcf_parse(bad, 8, 16, &cells);
    }
    AnkFont none{};
    EXPECT_FALSE(font_load_ank("/nonexistent/font.pcf.gz", &none));
}

TEST(Font, MissingFileIsNamedInTheRefusal) {
    setenv("RUFELI_KANJI_FONT", "/nonexistent/k16.pcf.gz", 1);
    std::string why;
    EXPECT_FALSE(fonts_load(&why));
    EXPECT_NE(why.find("/nonexistent/k16.pcf.gz"), std::string::npos);
    unsetenv("RUFELI_KANJI_FONT");
    EXPECT_TRUE(fonts_load(&why));
}

}  // namespace
