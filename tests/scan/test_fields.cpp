// Field recognition on line lists, without pictures: numbers mended to the
// numbering plan or refused, department and title split, the name and its
// reading, postcode and address, mail and web addresses; and the card made
// of them as an import stores it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/card_record.h"
#include "exchange/text_codec.h"
#include "scan/fields.h"
#include "scan/scan_card.h"
#include "tests/support/utf8.h"

namespace {

// Feeds hand-written line lists to scan_fields and checks which card field each text ends up in,
// how sure it is and what note on its origin it carries. line() makes a horizontal line at a fixed
// left edge and width; the tests vary its position, height, confidence and second reading of the
// digits. Phone numbers and romaji readings are also checked by themselves through scan_phone_fix
// and scan_romaji_reading. The last test hands the fields and the same lines to scan_card and
// looks at the stored card, the extra lines kept with it and the report.
ScanLine line(const char8_t* text, int y, int h, int confidence = 90) {
    return {U8(text), 60, y, 400, h, confidence, false, {}};
}

// An empty string stands for a field that was not found, which is how the tests check that
// something was left out.
std::string field(const ScanFields& f, CardField which) { return f.field[size_t(which)].text; }

// The same characters, spaces aside (a space put in is no mending).
bool words_equal(std::u8string_view a, std::u8string_view b) {
    // Comparing byte by byte works for UTF-8, because no byte of a multi-byte character equals the
    // ASCII space. A full-width space would still count as a difference.
    std::u8string x, y;
    for (char8_t c : a)
        if (c != u8' ') x += c;
    for (char8_t c : b)
        if (c != u8' ') y += c;
    return x == y;
}

TEST(ScanPhone, MendedToThePlanOrRefused) {
    struct Case {
        const char* read;
        const char* number;  // "" refused
        bool mended;
    };
    // Accepted numbers have ten digits, or eleven for a mobile. "6945-579-7872" has eleven and
    // becomes ten when its leading 69 is taken for one 0. Regrouping by a guess counts as mended
    // too, though no digit of "0452345678" changes.
    const Case cases[] = {
        {"03-5367-1299", "03-5367-1299", false},
        {"03.5367.1299", "03-5367-1299", false},     // dots for hyphens: the same digits
        {"(03)5367-1299", "03-5367-1299", false},
        {"0565-29-3942", "0565-29-3942", false},
        {"O3-5367-l299", "03-5367-1299", true},      // letters for digits
        {"922-979-7530", "022-979-7530", true},      // every number starts with 0
        {"6945-579-7872", "045-579-7872", true},     // a 0 read as two marks
        {"090 1234 5678", "090-1234-5678", false},
        {"098-1234-5678", "090-1234-5678", true},    // a mobile's third digit is 0
        {"0120-123-456", "0120-123-456", false},
        {"0312345678", "03-1234-5678", false},       // no groups: Tokyo's are 2-4-4
        {"0452345678", "045-234-5678", true},        // no groups: 3-3-4 guessed
        {"03-1234-567", "", false},                  // a digit short
        {"03-1234-56789", "", false},                // a digit too many
        {"0012-345-6789", "", false},                // 00 is no area
        {"080-650-0098", "", false},                 // a mobile a digit short
        {"5367-1299", "", false},
    };
    for (const Case& c : cases) {
        const ScanPhone phone = scan_phone_fix(c.read);
        EXPECT_EQ(phone.number, c.number) << c.read;
        // A refused number comes back as an empty string with a reason in why; its mended flag is
        // not checked.
        if (*c.number) {
            EXPECT_EQ(phone.mended, c.mended) << c.read;
        } else {
            EXPECT_FALSE(phone.why.empty()) << c.read;
        }
    }
}

TEST(ScanFields, AHorizontalCard) {
    const std::vector<ScanLine> lines = {
        line(u8"株式会社港南運輸", 50, 40),
        line(u8"Konan Unyu Co., Ltd.", 100, 26),
        line(u8"経理課 部長", 140, 30),
        line(u8"小林 美咲", 200, 76, 80),
        line(u8"Misaki Kobayashi", 290, 30),
        line(u8"〒666-3818 宮城県仙台市青葉区中央4-22-8", 380, 26),
        line(u8"駅前タワー3F", 416, 26),
        line(u8"TEL(代表) 022-979-7530  FAX 022.979.7531", 452, 26),
        line(u8"携帯 O9O-1234-5678", 488, 26),
        line(u8"E-mail misaki.kobayashi@konan.cojp", 524, 26),
        line(u8"httos:/localhost/", 560, 26),
    };
    // The name is the tallest line, 76 against 40 for the company, and also the least certain one
    // at 80.
    const ScanFields f = scan_fields(lines);
    EXPECT_EQ(field(f, CF_COMPANY1), U8(u8"株式会社港南運輸"));
    EXPECT_EQ(field(f, CF_DEPARTMENT), U8(u8"経理課"));
    EXPECT_EQ(field(f, CF_POSITION), U8(u8"部長"));
    EXPECT_EQ(field(f, CF_NAME), U8(u8"小林 美咲"));
    // The card holds no kana, so the reading is made from "Misaki Kobayashi" and turned round to
    // put the family name first. The note has to say that it was guessed.
    EXPECT_EQ(field(f, CF_KANA), U8(u8"こばやし みさき"));
    EXPECT_NE(f.field[CF_KANA].how.find("guessed"), std::string::npos);
    EXPECT_EQ(field(f, CF_POSTCODE), "666-3818");
    EXPECT_EQ(field(f, CF_ADDRESS1), U8(u8"宮城県仙台市青葉区中央4-22-8"));
    EXPECT_EQ(field(f, CF_ADDRESS2), U8(u8"駅前タワー3F"));
    EXPECT_EQ(field(f, CF_TEL_MAIN), "022-979-7530");
    EXPECT_EQ(field(f, CF_FAX), "022-979-7531");
    // A mobile number goes into the pager field. Its two letters O are read as 0, and the mending
    // must leave it less sure than the main number, which was read as it stands.
    EXPECT_EQ(field(f, CF_TEL_PAGER), "090-1234-5678");
    EXPECT_NE(f.field[CF_TEL_PAGER].how.find("mended"), std::string::npos);
    EXPECT_LT(f.field[CF_TEL_PAGER].sure, f.field[CF_TEL_MAIN].sure);
    ASSERT_EQ(f.emails.size(), 1u);
    EXPECT_EQ(f.emails[0].text, "misaki.kobayashi@konan.co.jp");
    ASSERT_EQ(f.urls.size(), 1u);
    EXPECT_EQ(f.urls[0].text, "https://localhost/");
    // A number that cannot be mended would be listed here, so an empty list shows that none on
    // this card was given up.
    EXPECT_TRUE(f.refused.empty());
}

TEST(ScanFields, MailAndWebAddressesMended) {
    struct Case {
        const char8_t* read;
        const char* mail;  // or the web address
    };
    const Case cases[] = {
        {u8"E-mail taro.sato@konan.co.jd", "taro.sato@konan.co.jp"},
        {u8"taro.sato@hokuto.co.jjp", "taro.sato@hokuto.co.jp"},
        {u8"daisuke@yamato.coo.jp", "daisuke@yamato.co.jp"},
        {u8"yumi. watanabe@nihon.cojp", "yumi.watanabe@nihon.co.jp"},
        {u8"httos://localhost/", "https://localhost/"},
        {u8"https:/localhost/", "https://localhost/"},
        {u8"nttp://127.0.0.1/", "http://127.0.0.1/"},
        {u8"http://localhost", "http://localhost"},
    };
    for (const Case& c : cases) {
        const std::vector<ScanLine> lines = {line(u8"株式会社北斗物産", 40, 40), line(c.read, 300, 24)};
        const ScanFields f = scan_fields(lines);
        // An @ in the expected text decides whether the mail or the web list is checked. Exactly
        // one entry is wanted, so an address may not be reported twice, once as read and once
        // mended.
        const std::vector<ScanValue>& found = std::string_view(c.mail).find('@') != std::string_view::npos ? f.emails : f.urls;
        ASSERT_EQ(found.size(), 1u) << U8(c.read);
        EXPECT_EQ(found[0].text, c.mail) << U8(c.read);
    }
}

TEST(ScanFields, DepartmentAndTitleSplit) {
    struct Case {
        const char8_t* text;
        const char8_t* department;
        const char8_t* title;
    };
    // In 営業部長 the character 部 serves both halves: it ends the department 営業部 and begins the title
    // 部長. Where no department or no title is printed, that field stays empty.
    const Case cases[] = {
        {u8"営業部長", u8"営業部", u8"部長"},
        {u8"営業本部 第二営業課 課長", u8"営業本部 第二営業課", u8"課長"},
        {u8"技術開発部", u8"技術開発部", u8""},
        {u8"代表取締役社長", u8"", u8"代表取締役社長"},
        {u8"お客様センター センター長", u8"お客様センター", u8"センター長"},
        {u8"人事部 採用課 主任", u8"人事部 採用課", u8"主任"},
    };
    for (const Case& c : cases) {
        // The name stands below in much larger print, 70 against 28, and is checked in every case,
        // so a department or title line must not be taken for it.
        const std::vector<ScanLine> lines = {line(u8"有限会社さくら食品", 40, 40), line(c.text, 100, 28),
                                             line(u8"佐藤 花子", 180, 70)};
        const ScanFields f = scan_fields(lines);
        EXPECT_EQ(field(f, CF_DEPARTMENT), U8(c.department)) << U8(c.text);
        EXPECT_EQ(field(f, CF_POSITION), U8(c.title)) << U8(c.text);
        EXPECT_EQ(field(f, CF_NAME), U8(u8"佐藤 花子")) << U8(c.text);
    }
}

TEST(ScanFields, NumbersByTheirLabels) {
    const std::vector<ScanLine> lines = {
        line(u8"株式会社北斗物産", 40, 40),     line(u8"田中 健一", 120, 70),
        line(u8"電話 03-1234-5678", 300, 24),   line(u8"直通 03-1234-9999", 330, 24),
        line(u8"080-1111-2222", 360, 24),       line(u8"Fax 03-1234-567", 390, 24),
        line(u8"TEL 03-3333-4444", 420, 24),
    };
    const ScanFields f = scan_fields(lines);
    // Labels decide the field, not the order alone: 電話 takes the main number first, 直通 the other
    // one, and the later TEL moves on to the personal field because the main one is filled.
    EXPECT_EQ(field(f, CF_TEL_MAIN), "03-1234-5678");
    EXPECT_EQ(field(f, CF_TEL_OTHER), "03-1234-9999");
    EXPECT_EQ(field(f, CF_TEL_PAGER), "080-1111-2222");  // a mobile without its label
    EXPECT_EQ(field(f, CF_TEL_PERSONAL), "03-3333-4444");  // a second TEL
    EXPECT_EQ(field(f, CF_FAX), "");                     // a digit short: never stored
    // "03-1234-567" has nine digits. It is kept as read together with its line, counted from 1:
    // the Fax line is the sixth in the list.
    ASSERT_EQ(f.refused.size(), 1u);
    EXPECT_EQ(f.refused[0].text, "03-1234-567");
    EXPECT_EQ(f.refused[0].line, 6);
    // Two on a line: the D of Direct is no digit of the number before it.
    const std::vector<ScanLine> two = {line(u8"株式会社北斗物産", 40, 40), line(u8"田中 健一", 120, 70),
                                       line(u8"TEL 03-2285-9132 Direct 03-6899-6510", 300, 24)};
    const ScanFields g = scan_fields(two);
    EXPECT_EQ(field(g, CF_TEL_MAIN), "03-2285-9132");
    EXPECT_EQ(field(g, CF_TEL_OTHER), "03-6899-6510");
    EXPECT_TRUE(g.refused.empty());
}

TEST(ScanFields, TheSecondReadingOfTheDigitsWeighs) {
    ScanLine numbers = line(u8"電話 96-9977-9014", 300, 20);
    // Putting a 0 for the leading 9 would give 06-9977-9014, which has the right length but a
    // wrong second group. Only this reading supplies 9077, and its stray "i" must not count as a
    // digit.
    numbers.digits = "i 06-9077-9014";
    const std::vector<ScanLine> lines = {line(u8"株式会社北斗物産", 40, 40), line(u8"田中 健一", 120, 70), numbers};
    const ScanFields f = scan_fields(lines);
    EXPECT_EQ(field(f, CF_TEL_MAIN), "06-9077-9014");
    EXPECT_NE(f.field[CF_TEL_MAIN].how.find("second reading"), std::string::npos);
}

TEST(ScanFields, AVerticalCardWithItsReadingAndAPostcodeAlone) {
    // In a vertical line the width plays the part that the height has in line(): it is the size of
    // the print, so the widest column, at 80, is the name.
    auto column = [](const char8_t* text, int x, int w) { return ScanLine{U8(text), x, 60, w, 400, 90, true, {}}; };
    const std::vector<ScanLine> lines = {
        line(u8"〒100-0005", 800, 20),
        line(u8"神奈川県川崎市中原区小杉町1-22-13 センタービル12階", 830, 20),
        line(u8"TEL 03-1111-2222", 860, 20),
        column(u8"日本データ株式会社", 560, 36),
        column(u8"品質管理課", 500, 30),
        column(u8"やまだ たろう", 420, 22),
        column(u8"山田 太郎", 330, 80),
    };
    const ScanFields f = scan_fields(lines);
    EXPECT_EQ(field(f, CF_COMPANY1), U8(u8"日本データ株式会社"));
    EXPECT_EQ(field(f, CF_DEPARTMENT), U8(u8"品質管理課"));
    EXPECT_EQ(field(f, CF_NAME), U8(u8"山田 太郎"));
    // A printed kana reading is stored as it stands; its long vowel in たろう is kept, which a
    // reading made from plain romaji would lose.
    EXPECT_EQ(field(f, CF_KANA), U8(u8"やまだ たろう"));
    EXPECT_EQ(field(f, CF_POSTCODE), "100-0005");
    // Too long for one address field: the building goes on to the second.
    EXPECT_EQ(field(f, CF_ADDRESS1), U8(u8"神奈川県川崎市中原区小杉町1-22-13"));
    EXPECT_EQ(field(f, CF_ADDRESS2), U8(u8"センタービル12階"));
}

TEST(ScanFields, AMisreadFamilyNameMended) {
    struct Case {
        const char8_t* name;
        const char8_t* reading;  // a line under the name, or none
        int confidence;
        const char8_t* stored;
    };
    // The rows weigh the recogniser's confidence against the reading. 伊膝 is mended at 70 but left
    // alone at 95, while 鉛木 is mended even at 90 because "Suzuki" backs it. A reading that
    // contradicts the nearest name, as Kato does for 佐膝, stops the mending even at 70.
    const Case cases[] = {
        {u8"伊膝 太郎", nullptr, 70, u8"伊藤 太郎"},          // one common name that close, the line unsure
        {u8"伊膝 太郎", nullptr, 95, u8"伊膝 太郎"},          // the recogniser is sure: as read
        {u8"中田 太郎", nullptr, 70, u8"中田 太郎"},          // 中村, 中川, 中野 ... are as close
        {u8"鉛木 由美", u8"Yumi Suzuki", 90, u8"鈴木 由美"},  // its reading says which
        {u8"小杯 陽子", u8"こばやし ようこ", 90, u8"小林 陽子"},
        {u8"佐膝 誠", u8"Makoto Kato", 70, u8"佐膝 誠"},      // the reading names another
        {u8"鈴木大輔", nullptr, 90, u8"鈴木 大輔"},           // the space after a common family name
        {u8"勅使河原一郎", nullptr, 90, u8"勅使河原一郎"},
    };
    for (const Case& c : cases) {
        // Only the name line gets the confidence of the case; the company and the reading keep the
        // default of 90.
        std::vector<ScanLine> lines = {line(u8"株式会社北斗物産", 40, 40), line(c.name, 120, 70, c.confidence)};
        if (c.reading) lines.push_back(line(c.reading, 200, 24));
        const ScanFields f = scan_fields(lines);
        EXPECT_EQ(field(f, CF_NAME), U8(c.stored)) << U8(c.name);
        // The note must be empty exactly when no character changed. 鈴木大輔 gains a space but no
        // note, while 伊藤 for 伊膝 needs one.
        EXPECT_EQ(f.field[CF_NAME].how.empty(), words_equal(c.name, c.stored)) << U8(c.name);
    }
    // A romaji reading gets the long vowels of the family name it reads.
    const std::vector<ScanLine> lines = {line(u8"株式会社北斗物産", 40, 40), line(u8"佐藤 翔太", 120, 70),
                                         line(u8"Shota Sato", 200, 24)};
    // Plain romaji "Sato" would read さと; the kanji 佐藤 supply さとう. The given name has no such help
    // and stays しょた.
    EXPECT_EQ(field(scan_fields(lines), CF_KANA), U8(u8"さとう しょた"));
}

TEST(ScanFields, RomajiReadings) {
    // Capitals mark the family name wherever it stands, so both orders give the same result.
    // Without them the last word is taken as the family name, as in the Watanabe and Hattori rows.
    EXPECT_EQ(scan_romaji_reading("Taro YAMADA"), U8(u8"やまだ たろ"));
    EXPECT_EQ(scan_romaji_reading("YAMADA Taro"), U8(u8"やまだ たろ"));
    // The apostrophe keeps n apart from the vowel after it: けんいち, not けにち.
    EXPECT_EQ(scan_romaji_reading("Ken'ichi Watanabe"), U8(u8"わたなべ けんいち"));
    EXPECT_EQ(scan_romaji_reading("Shota Hattori"), U8(u8"はっとり しょた"));
    // A lone word cannot be split into family and given name, so it gives no reading; nor does the
    // company name below.
    EXPECT_EQ(scan_romaji_reading("Kenichi"), "");
    EXPECT_EQ(scan_romaji_reading("Konan Unyu Ltd"), "");
}

TEST(ScanCard, StoredAsAnImportStoresIt) {
    const std::vector<ScanLine> lines = {
        line(u8"株式会社港南運輸", 50, 40),
        line(u8"お客様センター 室長", 100, 28),
        line(u8"小林 美咲", 200, 76),
        line(u8"こばやし みさき", 280, 24),
        line(u8"〒666-3818 宮城県仙台市青葉区中央4-22-8", 380, 26),
        line(u8"TEL 022-979-7530 FAX 022-979-753", 452, 26),
        line(u8"misaki@konan.co.jp", 524, 26),
    };
    const ScanFields f = scan_fields(lines);
    std::string held;
    Report report{"card.png"};
    // The report writes its messages into this local string, which therefore has to outlive the
    // report.
    report.held = &held;
    const StoreCard card = scan_card(f, lines, "/pictures/card.png", report);
    // Neither the refused fax number nor the values that go to the remarks count as errors; they
    // leave only messages or text behind.
    EXPECT_EQ(report.errors, 0);
    EXPECT_EQ(to_utf8(card_field_text(card.card, CF_NAME)), U8(u8"小林 美咲"));
    // The hiragana on the card is turned into half-width katakana, where the voicing mark is a
    // character of its own: ば becomes ﾊﾞ.
    EXPECT_EQ(to_utf8(card_field_text(card.card, CF_KANA)), U8(u8"ｺﾊﾞﾔｼ ﾐｻｷ"));  // as the cards hold readings
    EXPECT_EQ(to_utf8(card_field_text(card.card, CF_TEL_MAIN)), "022-979-7530");
    EXPECT_EQ(card_field_size(card.card, CF_FAX), 0u);
    EXPECT_EQ(card_field_size(card.card, CF_POSTCODE), 0u);  // 7 digits do not fit its 6 bytes
    EXPECT_EQ(card_field_size(card.card, CF_DEPARTMENT), 0u);
    // What found no place in a field of its own is gathered here, joined by "; ": the department
    // under a heading, the postcode with its mark and the mail address.
    EXPECT_EQ(to_utf8(card_field_text(card.card, CF_REMARKS)),
              U8(u8"部署名 お客様センター; 〒666-3818; misaki@konan.co.jp"));
    // The note holds every line as read, including the fax number that was refused. Line breaks
    // are written as a backslash and an n, so the whole note stays on one line.
    const std::vector<std::string> kept = {
        "EMAIL:misaki@konan.co.jp",
        std::string("NOTE:") + U8(u8"株式会社港南運輸\\nお客様センター 室長\\n小林 美咲\\nこばやし みさき\\n〒666-3818 "
                                  u8"宮城県仙台市青葉区中央4-22-8\\nTEL 022-979-7530 FAX 022-979-753\\nmisaki@konan.co.jp"),
        "X-ORNEKA-SCAN-SOURCE:/pictures/card.png",
    };
    // Comparing whole lists fixes the order as well: mail address, note, then the path of the
    // picture.
    EXPECT_EQ(card.kept, kept);
    // Messages name the file without its directory and the line counted from 1. The fax number
    // stands on the sixth line, the name on the third, and 90 is the default confidence of line().
    EXPECT_NE(held.find(U8(u8"card.png:6: number \"022-979-753\" not stored")), std::string::npos) << held;
    EXPECT_NE(held.find(U8(u8"card.png:3: 氏名 \"小林 美咲\" (sure 90)")), std::string::npos) << held;
}

}  // namespace
