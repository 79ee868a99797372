// The CSV reader on files as other address books write them (fixtures in
// tests/scripts/exchange/csv): the dialect known by its header, the
// character set guessed and noted, each column to its field or kept for the
// card store, mended values with their originals; and our own CSV with
// another separator, character set or an extra column.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/csv.h"
#include "exchange/text_codec.h"
#include "tests/support/utf8.h"

namespace {

// Read as binary, so that UTF-16 text and line ends reach the reader as they are. A missing file
// gives an empty string, which csv_read counts as an error (see Refusals), so a test that expects
// no errors notices it.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORNEKA_SOURCE_DIR) + "/tests/scripts/exchange/csv/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one csv_read call gives: the cards, the text of its reports, and how many errors it
// counted. Notes such as a guessed character set leave errors at 0.
struct Reading {
    std::vector<StoreCard> cards;
    std::string reports;
    int errors = 0;
};

// Runs csv_read with its reports collected in memory. The name is only the label that report lines
// begin with, as in google.csv:1:, and no file of that name is opened here.
Reading read(const std::string& name, const std::string& text) {
    Reading out;
    char* written = nullptr;
    size_t size = 0;
    Report report{name, false};
    report.sink = open_memstream(&written, &size);
    out.cards = csv_read(text, report);
    // open_memstream fills in written and size on a flush or close, so the stream is closed before
    // they are read. The buffer then belongs to the caller and is freed once copied.
    std::fclose(report.sink);
    out.reports.assign(written, size);
    std::free(written);
    out.errors = report.errors;
    return out;
}

std::string field(const StoreCard& c, int f) { return to_utf8(card_field_text(c.card, CardField(f))); }

// Whole lines are compared, so a line with another TYPE or an extra blank does not count.
bool has_kept(const StoreCard& c, const std::string& line) {
    for (const std::string& kept : c.kept)
        if (kept == line) return true;
    return false;
}

// The lines of the original that stands behind field f ("" when none).
std::string original_of(const StoreCard& c, int f) {
    // fields is a set of bits, as one original can stand behind several fields: in ExportersFiles
    // an ADR line is looked up through CF_POSTCODE for one card and through CF_ADDRESS1 for
    // another. The first original that covers f is taken.
    for (const StoreOriginal& o : c.originals)
        if (o.fields & store_field_bit(CardField(f))) return o.lines;
    return "";
}

struct FieldIs {
    size_t card;
    int field;
    const char8_t* value;
};
struct KeptHas {
    size_t card;
    const char8_t* line;
};
struct OriginalHas {
    size_t card;
    int field;
    const char8_t* lines;
};
// One fixture and what to expect of it. The number of cards is exact; the other lists are partial,
// so a field or kept line that is not listed does not fail. reports holds parts of lines, some of
// them cut off before their end.
struct Case {
    const char* file;
    size_t cards;
    std::vector<FieldIs> fields;
    std::vector<KeptHas> kept;
    std::vector<OriginalHas> originals;
    std::vector<const char8_t*> reports;
};

TEST(CsvRead, ExportersFiles) {
    // Values that do not fit the card show its rules: 100-0005 is stored as 100-00 with the full
    // ADR line as its original, +81 3-1234-5678 becomes 03-1234-5678, ü becomes u, and a long
    // company name is cut to 40 bytes. A foreign number such as +49 170 1234567 is kept as a TEL
    // line.
    const Case cases[] = {
        {"google.csv",
         2,
         {{0, CF_NAME, u8"山田 太郎"},
          {0, CF_KANA, u8"やまだ たろう"},
          {0, CF_COMPANY1, u8"株式会社サンプル商事"},
          {0, CF_DEPARTMENT, u8"営業部"},
          {0, CF_POSITION, u8"営業部長"},
          {0, CF_ADDRESS1, u8"東京都 千代田区 丸の内1-2-3"},
          {0, CF_ADDRESS2, u8"丸の内ビル 5階"},
          {0, CF_POSTCODE, u8"100-00"},
          {0, CF_TEL_MAIN, u8"03-1234-5678"},
          {0, CF_TEL_PAGER, u8"090-1111-2222"},
          {0, CF_FAX, u8"03-1234-5679"},
          {0, CF_REMARKS, u8"展示会で名刺交換 次回は春; EMAIL taro@example.co.jp"},
          {1, CF_NAME, u8"Muller Jane"},
          {1, CF_TEL_PERSONAL, u8"03-5555-6666"}},
         {{0, u8"EMAIL;TYPE=work:taro@example.co.jp"},
          {0, u8"EMAIL;TYPE=home:taro.yamada@example.net"},
          {0, u8"URL;TYPE=work:https://localhost/"},
          {0, u8"BDAY:19750401"},
          {0, u8"CATEGORIES:myContacts,取引先"},
          {1, u8"EMAIL:jane@example.de"},
          {1, u8"EMAIL:jm@example.org"},
          {1, u8"TEL;TYPE=cell:+49 170 1234567"},
          {1, u8"NICKNAME:JM"}},
         {{0, CF_NAME, u8"FN:山田 太郎\nN:山田;太郎;;;"},
          {0, CF_POSTCODE, u8"ADR;TYPE=work:;丸の内ビル 5階;丸の内1-2-3;千代田区;東京都;100-0005;JP"},
          {0, CF_TEL_MAIN, u8"TEL;TYPE=work,voice:+81 3-1234-5678"},
          {0, CF_REMARKS, u8"NOTE:展示会で名刺交換\\n次回は春"},
          {1, CF_NAME, u8"FN:Jane Müller\nN:Müller;Jane;;;"},
          {1, CF_COMPANY1, u8"ORG:Müller & Söhne GmbH;"},
          {1, CF_ADDRESS1, u8"ADR;TYPE=home:;;Hauptstraße 5;Berlin;;10115;DE"}},
         {u8"google.csv:1: the text is UTF-16 (little-endian): read as such",
          u8"google.csv:1: the header is that of Google Contacts",
          u8"google.csv:6: 氏名: characters without a Shift-JIS code replaced: ü → u (the whole value kept"}},
        {"google_new.csv",
         2,
         {{0, CF_NAME, u8"佐藤 花子"},
          {0, CF_KANA, u8"さとう はなこ"},
          {0, CF_POSTCODE, u8"220-00"},
          {0, CF_TEL_MAIN, u8"045-111-2222"},
          {0, CF_TEL_PAGER, u8"080-3333-4444"},
          {1, CF_NAME, u8"Smith John"},
          {1, CF_COMPANY1, u8"Example Corp."}},
         {{0, u8"EMAIL;TYPE=work:hanako@example.jp"}, {1, u8"BDAY:--0514"}, {1, u8"URL:https://localhost"}},
         {{1, CF_NAME, u8"N:Smith;John;;Dr.;"}},
         {}},
        {"google_outlook.csv",
         1,
         {{0, CF_NAME, u8"鈴木 一郎"}, {0, CF_KANA, u8"すずき いちろう"}, {0, CF_FAX, u8"03-2222-3334"}},
         {{0, u8"X-PHONETIC-ORG:すずきけんせつ"}, {0, u8"EMAIL:ichiro@example.jp"}},
         {},
         {u8"google_outlook.csv:1: the header is that of Outlook"}},
        {"outlook_en.csv",
         2,
         {{0, CF_NAME, u8"Brown Robert"},
          {0, CF_TEL_PAGER, u8"090-5555-6666"},
          {0, CF_TEL_PERSONAL, u8"03-5555-7777"},
          {0, CF_POSTCODE, u8""},
          {0, CF_REMARKS, u8"Prefers e-mail. Visits Tokyo in spring."},
          {1, CF_TEL_MAIN, u8"03-3333-4444"},
          {1, CF_TEL_OTHER, u8"03-3333-5555"},
          {1, CF_TEL_PERSONAL, u8"03-3333-0000"},
          {1, CF_ADDRESS1, u8"Tokyo 1-2-3 Ginza Chuo-ku"}},
         {{0, u8"TEL;TYPE=work,voice:+44 20 7946 0000"},
          {0, u8"TEL;TYPE=work,fax:+44 20 7946 0001"},
          {0, u8"BDAY:19800514"},
          {1, u8"EMAIL:k.tanaka@example.net"}},
         {{0, CF_NAME, u8"N:Brown;Robert;;Mr.;"}},
         {}},
        {"outlook_ja.csv",
         2,
         {{0, CF_NAME, u8"高橋 次郎"},
          {0, CF_KANA, u8"タカハシ ジロウ"},
          {0, CF_DEPARTMENT, u8"開発部"},
          {0, CF_POSTCODE, u8"100-00"},
          {0, CF_TEL_MAIN, u8"03-4444-5555"},
          {0, CF_FAX, u8"03-4444-5556"},
          {0, CF_DATE, u8""},
          {1, CF_TEL_PERSONAL, u8"06-1234-5678"},
          {1, CF_ADDRESS1, u8"大阪府 大阪市北区 梅田3-1-1"}},
         {{0, u8"EMAIL:jiro@example.co.jp"}},
         {{0, CF_POSTCODE, u8"ADR;TYPE=work:;;大手町1-1-1;千代田区;東京都;1000004;"}},
         {u8"outlook_ja.csv:1: the text is not UTF-8: read as Shift-JIS",
          u8"outlook_ja.csv:2: 郵便番号: \"1000004\" written as \"100-00\" (the whole value kept"}},
        {"thunderbird.csv",
         2,
         {{0, CF_NAME, u8"中村 健"},
          {0, CF_COMPANY1, u8"中部物産株式会社"},
          {0, CF_ADDRESS2, u8"JRセントラルタワーズ"},
          {0, CF_TEL_PAGER, u8"070-1111-2222"},
          {1, CF_NAME, u8"Zola Emile"}},
         {{0, u8"BDAY:19820703"}, {1, u8"TEL;TYPE=home,voice:+33 1 42 00 00 00"}, {1, u8"URL:https://localhost"}},
         {{1, CF_NAME, u8"FN:Émile Zola\nN:Zola;Émile;;;"}},
         {}},
        {"thunderbird_utf16.tab",
         2,
         {{0, CF_NAME, u8"中村 健"}, {0, CF_FAX, u8"052-111-2223"}, {1, CF_COMPANY1, u8"Editions Exemple"}},
         {{0, u8"EMAIL:ken@example.jp"}},
         {},
         {u8"thunderbird_utf16.tab:1: the text is UTF-16 (little-endian): read as such"}},
        {"thunderbird_sjis.csv",
         1,
         {{0, CF_ADDRESS1, u8"愛知県 名古屋市中村区 名駅1-1-4"}},
         {},
         {},
         {u8"thunderbird_sjis.csv:1: the text is not UTF-8: read as Shift-JIS"}},
        {"card_service.csv",
         2,
         {{0, CF_COMPANY1, u8"株式会社名刺管理"},
          {0, CF_ADDRESS1, u8"東京都渋谷区渋谷2-21-1"},
          {0, CF_ADDRESS2, u8"渋谷ヒカリエ 28階 営業本部フロア受付"},
          {0, CF_TEL_MAIN, u8"03-5555-0000"},
          {0, CF_TEL_OTHER, u8"03-5555-0001"},
          {0, CF_TEL_PERSONAL, u8"03-5555-0002"},
          {0, CF_TEL_PAGER, u8"090-5555-0004"},
          {0, CF_DATE, u8"20240401"},
          {1, CF_COMPANY1, u8"とても長い名前の株式会社グローバルビジネ"},
          {1, CF_DATE, u8"20240520"}},
         {{0, u8"EMAIL;TYPE=work:makoto@example.co.jp"}, {0, u8"URL;TYPE=work:https://localhost"}},
         {{1, CF_COMPANY1, u8"ORG:とても長い名前の株式会社グローバルビジネスソリューションズジャパン;"},
          {1, CF_DATE, u8"X-ORNEKA-DATE:2024-05-20"}},
         {u8"card_service.csv:3: 会社名１: cut to 40 bytes (the whole value kept in the card store)"}},
        {"new_year.csv",
         2,
         {{0, CF_NAME, u8"渡辺 和夫"},
          {0, CF_POSTCODE, u8"231-00"},
          {0, CF_ADDRESS1, u8"神奈川県 横浜市中区 山下町1-1"},
          {0, CF_ADDRESS2, u8"港ハイツ101"},
          {1, CF_POSTCODE, u8"600-82"}},
         {{0, u8"X-JOINT-NAME:幸子"}},
         {{1, CF_ADDRESS1, u8"ADR;TYPE=home:;;東塩小路町721-1;京都市下京区;京都府;6008216;"}},
         {u8"new_year.csv:1: the header is that of a New Year's card address list"}},
        {"own_extra.csv",
         1,
         {{0, CF_NAME, u8"木村 拓也"}, {0, CF_TEL_MAIN, u8"03-9999-0000"}, {0, CF_COMPANY1, u8"木村工業"}},
         {},
         {},
         {u8"own_extra.csv:1: columns without a place on a card, left out: \"e-mail\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Reading r = read(c.file, fixture(c.file));
        EXPECT_EQ(r.errors, 0) << r.reports;
        // ASSERT and not EXPECT: the checks below index r.cards, and with too few cards they would
        // read past its end. A failure here ends the whole test, so later fixtures are not run.
        ASSERT_EQ(r.cards.size(), c.cards) << r.reports;
        for (const FieldIs& f : c.fields)
            EXPECT_EQ(field(r.cards[f.card], f.field), U8(f.value)) << "card " << f.card << " field " << f.field;
        for (const KeptHas& k : c.kept)
            EXPECT_TRUE(has_kept(r.cards[k.card], U8(k.line))) << "card " << k.card << " lacks " << U8(k.line);
        for (const OriginalHas& o : c.originals)
            EXPECT_EQ(original_of(r.cards[o.card], o.field), U8(o.lines)) << "card " << o.card;
        for (const char8_t* line : c.reports)
            EXPECT_NE(r.reports.find(U8(line)), std::string::npos) << U8(line) << "\n" << r.reports;
    }
}

// Outlook's stand-ins for nothing ("0/0/00", "指定なし", "Unspecified") and
// the columns it fills for every contact ("Normal", "False") keep nothing.
TEST(CsvRead, OutlooksEmptyDefaultsKeepNothing) {
    for (const char* file : {"outlook_en.csv", "outlook_ja.csv"}) {
        const Reading r = read(file, fixture(file));
        ASSERT_EQ(r.cards.size(), 2u);
        // Only EMAIL and TEL lines may be kept for the second card. A default let through would
        // add a line of another kind, such as BDAY for 0/0/00, and fail here.
        for (const std::string& line : r.cards[1].kept)
            EXPECT_TRUE(line.starts_with("EMAIL") || line.starts_with("TEL")) << file << ": " << line;
        EXPECT_EQ(r.reports.find("columns without a place"), std::string::npos) << r.reports;
    }
}

// Every original's `stored` is the image of its fields as the card holds them.
TEST(CsvRead, OriginalsStandForTheFieldsAsStored) {
    for (const char* file : {"google.csv", "outlook_en.csv", "card_service.csv"}) {
        // The image is computed from the finished card, after cuts and replacements: a company
        // name cut to 40 bytes has the cut text in stored and the whole one in lines. The loop
        // binds to a member of the temporary Reading, which keeps all of it alive until the loop
        // ends.
        for (const StoreCard& c : read(file, fixture(file)).cards)
            for (const StoreOriginal& o : c.originals) EXPECT_EQ(o.stored, store_fields_image(c.card, o.fields));
    }
}

// Our own columns in any separator, line end or character set give the
// same card; a second column of one field is noted and left out.
TEST(CsvRead, OwnCsvInOtherForms) {
    // S the separator, E the row end.
    const std::u16string form = u"氏名S電話代表S備考E\"山田, 太郎\"S03-1234-5678S\"二行\r\nの備考\"E";
    // Only the letters S and E are replaced. The comma in the quoted name and the \r\n in the
    // quoted remark stay in all forms, so the reader must respect quotes even where the rows end
    // in a lone \n or \r.
    auto made = [&](char16_t separator, std::u16string_view end) {
        std::u16string text;
        for (char16_t u : form) {
            if (u == u'S')
                text += separator;
            else if (u == u'E')
                text += end;
            else
                text += u;
        }
        return text;
    };
    // Encodes the Basic Multilingual Plane, up to three bytes a character: 山 (U+5C71) becomes E5
    // B1 B1. Surrogate pairs are not joined, so form must not contain characters that need them.
    auto utf8 = [](const std::u16string& text) {
        std::string out;
        for (char16_t u : text) {
            if (u < 0x80) {
                out += char(u);
            } else if (u < 0x800) {
                out += char(0xC0 | u >> 6);
                out += char(0x80 | (u & 0x3F));
            } else {
                out += char(0xE0 | u >> 12);
                out += char(0x80 | (u >> 6 & 0x3F));
                out += char(0x80 | (u & 0x3F));
            }
        }
        return out;
    };
    const std::string comma = utf8(made(u',', u"\r\n"));
    // The card that the other forms must equal, so two of its fields are checked by value first;
    // the line break in the remark becomes one blank.
    const Reading base = read("a.csv", comma);
    ASSERT_EQ(base.cards.size(), 1u);
    EXPECT_EQ(field(base.cards[0], CF_NAME), U8(u8"山田, 太郎"));
    EXPECT_EQ(field(base.cards[0], CF_REMARKS), U8(u8"二行 の備考"));

    std::string sjis, utf16be = "\xFE\xFF", bare_le, bare_be;
    utf8_to_sjis(comma, sjis);
    // Both byte orders in one pass: the comma is 00 2C in utf16be and 2C 00 in bare_le. Splitting
    // by shifts makes the result independent of the machine's own byte order.
    for (char16_t u : made(u',', u"\r\n")) {
        utf16be += char(u >> 8);
        utf16be += char(u & 0xFF);
        bare_le += char(u & 0xFF);
        bare_le += char(u >> 8);
    }
    // Without the two bytes FE FF nothing in front tells the byte order, so for bare_le and
    // bare_be the reader must find it from the text.
    bare_be = utf16be.substr(2);
    const std::string semicolon = utf8(made(u';', u"\n")), tab = utf8(made(u'\t', u"\r\n")),
                      lone_cr = utf8(made(u',', u"\r"));
    const std::string named = "sep=;\r\n" + semicolon;
    for (const std::string& text : {semicolon, tab, lone_cr, sjis, utf16be, bare_le, bare_be, named}) {
        const Reading r = read("b.csv", text);
        ASSERT_EQ(r.cards.size(), 1u) << r.reports;
        EXPECT_EQ(r.cards[0].card.bytes, base.cards[0].card.bytes) << r.reports;
    }

    // 氏名 and name both mean CF_NAME; the first column wins, so 山田 stays and 鈴木 is left out. Extra
    // belongs to no field. Both are notes, and errors stays 0.
    const Reading twice = read("c.csv", U8s(u8"氏名,name,Extra\r\n山田,鈴木,x\r\n"));
    ASSERT_EQ(twice.cards.size(), 1u);
    EXPECT_EQ(field(twice.cards[0], CF_NAME), U8(u8"山田"));
    EXPECT_NE(twice.reports.find("\"Extra\""), std::string::npos) << twice.reports;
    EXPECT_NE(twice.reports.find("named twice, the later column left out: \"name\""), std::string::npos);
    EXPECT_EQ(twice.errors, 0);
}

// A dialect's file with our own address columns beside its own: ours hold
// the fields, the dialect's address is kept; one original per set of fields.
TEST(CsvRead, OwnColumnsInADialectsFile) {
    // 姓, 名 and the address parts are the dialect's columns; 住所１ is one of our own and fills
    // CF_ADDRESS1 with 本社ビル.
    const Reading r = read("e.csv", U8s(u8"姓,名,郵便番号,都道府県,市区町村,番地,住所１,備考\r\n"
                                        u8"渡辺,和夫,2310023,神奈川県,横浜市中区,山下町1-1,本社ビル,メモ\r\n"));
    ASSERT_EQ(r.cards.size(), 1u) << r.reports;
    const StoreCard& c = r.cards[0];
    EXPECT_EQ(field(c, CF_ADDRESS1), U8(u8"本社ビル"));
    // Empty, not 231-00: our own column holds the address here, and the postal code of the
    // dialect's address beside it would mix two addresses. The code is kept whole in the ADR line
    // below.
    EXPECT_EQ(field(c, CF_POSTCODE), "");
    EXPECT_EQ(field(c, CF_REMARKS), U8(u8"メモ"));
    EXPECT_TRUE(has_kept(c, U8(u8"ADR;TYPE=home:;;山下町1-1;横浜市中区;神奈川県;2310023;"))) << r.reports;
    // Each pair is compared once. Two originals for the same fields would leave unclear which one
    // stands behind them, and original_of would show only the first.
    for (size_t i = 0; i < c.originals.size(); ++i)
        for (size_t j = i + 1; j < c.originals.size(); ++j) EXPECT_NE(c.originals[i].fields, c.originals[j].fields);
}

// Only what is no CSV refuses: an unclosed quote, no header row.
TEST(CsvRead, Refusals) {
    // Each refusal counts exactly one error: a text with no rows, a text with only an empty row
    // and so no header, and a quote still open where the text ends.
    EXPECT_EQ(read("d.csv", "").errors, 1);
    EXPECT_EQ(read("d.csv", "\r\n").errors, 1);
    EXPECT_EQ(read("d.csv", "name,tel\r\n\"open,03\r\n").errors, 1);
}

}  // namespace
