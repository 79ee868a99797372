// vCards as real exporters write them (the files in tests/scripts/exchange):
// an Android phone in 3.0 and in 2.1 with quoted-printable, an iPhone's
// file with CR CR LF line ends, a Japanese feature phone's Shift-JIS 2.1
// without a character set, Outlook's 2.1, a UTF-16 file, a CardDAV
// server's 4.0, and a hand-joined 2.1 file with CR line ends, a nested
// AGENT card and a stray line. Every card of each comes in; each mend is
// reported by its line; what the fields cannot hold comes back whole from
// the card store; read strictly, each report refuses the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/card_fields.h"
#include "exchange/store.h"
#include "exchange/text_codec.h"
#include "exchange/vcard.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs each fixture file, and a few short cards written in place, through vcard_read and compares
// the cards and report lines that come back. The fixture tests go through one path: the file is
// loaded as raw bytes, read with a Report that collects its lines in a string, and returned with
// the error count. Fields hold Shift-JIS, so they are turned into UTF-8 before they meet the
// expected texts. One table of expected reports serves both the reading test and the store test,
// which adds the cards to a fresh store and asks for their kept lines and originals by uid.
std::string u8s(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Opened in binary so that CR, CR CR LF and UTF-16 bytes reach the reader unaltered. A file that
// cannot be opened gives an empty string here, and shows only later as a wrong card count or
// report.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORNEKA_SOURCE_DIR) + "/tests/scripts/exchange/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The outcome of one reading. The reports are one string, each report ended by a newline, so order
// and wording are compared together.
struct Read {
    std::vector<StoreCard> cards;
    std::string reports;
    int errors = 0;
};

// The bare file name goes into the Report, which is why each expected line begins with it and not
// with a path.
Read read(const std::string& name, bool strict = false) {
    Read out;
    Report report{name};
    report.strict = strict;
    // The Report writes through this pointer into the result, so the result has to exist before
    // the reading starts; the pointer is not used after vcard_read returns.
    report.held = &out.reports;
    out.cards = vcard_read(fixture(name), report);
    out.errors = report.errors;
    return out;
}

// The inner call gives the field's text in Shift-JIS; without the conversion no Japanese text
// would equal a u8 literal.
std::string field(const StoreCard& card, CardField f) { return to_utf8(card_field_text(card.card, f)); }

// The expected reports must end each line with a newline, the last one too: the strict check
// counts newlines to know how many errors to expect.
struct FixtureCase {
    const char* file;
    size_t cards;
    std::u8string reports;
};

const FixtureCase FIXTURES[] = {
    {"android30.vcf", 3,
     u8R"(android30.vcf:8: 電話代表: "+81 3-1234-5678" written as "03-1234-5678" (the number as it came kept in the card store)
android30.vcf:9: 電話他２: "03 9876 5432" written as "03-9876-5432" (the number as it came kept in the card store)
android30.vcf:14: 郵便番号: cut to 6 bytes (the whole value kept in the card store)
android30.vcf:15: 備考: line ends written as spaces (the whole value kept in the card store)
android30.vcf:26: TEL: "+49 170 1234567" is no number the entry form takes: kept in the card store
android30.vcf:28: 会社名１: characters without a Shift-JIS code replaced: ä → a, ü → u (the whole value kept in the card store)
android30.vcf:25: 氏名: characters without a Shift-JIS code replaced: ü → u, ü → u (the whole value kept in the card store)
android30.vcf:34: 電話ＰＢ: "080.2222.3333" written as "080-2222-3333" (the number as it came kept in the card store)
android30.vcf:33: 氏名: cut to 19 bytes (the whole value kept in the card store)
android30.vcf:35: 備考: characters without a Shift-JIS code replaced: 😀 → 〓 (the whole value kept in the card store)
)"},
    {"android21.vcf", 1,
     u8R"(android21.vcf:14: 郵便番号: cut to 6 bytes (the whole value kept in the card store)
android21.vcf:17: 備考: line ends written as spaces (the whole value kept in the card store)
)"},
    {"iphone30.vcf", 2,
     u8R"(iphone30.vcf:9: 電話ＰＢ: "+81 90-1234-5678" written as "090-1234-5678" (the number as it came kept in the card store)
iphone30.vcf:10: 電話代表: "+81312345678" written as "0312345678" (the number as it came kept in the card store)
iphone30.vcf:11: 郵便番号: cut to 6 bytes (the whole value kept in the card store)
iphone30.vcf:13: 備考: line ends written as spaces (the whole value kept in the card store)
iphone30.vcf:26: 電話ＰＢ: "090 1111 2222" written as "090-1111-2222" (the number as it came kept in the card store)
)"},
    {"keitai21.vcf", 2,
     u8R"(keitai21.vcf:20: 郵便番号: cut to 6 bytes (the whole value kept in the card store)
keitai21.vcf:21: 備考: line ends written as spaces (the whole value kept in the card store)
)"},
    {"outlook21.vcf", 2,
     u8R"(outlook21.vcf:5: 部署名: cut to 8 bytes (the whole value kept in the card store)
outlook21.vcf:10: 郵便番号: cut to 6 bytes (the whole value kept in the card store)
outlook21.vcf:16: 備考: line ends written as spaces (the whole value kept in the card store)
outlook21.vcf:26: 電話代表: "(425) 555-0100" written as "425-555-0100" (the number as it came kept in the card store)
outlook21.vcf:27: 電話他２: "(425) 555-0101" written as "425-555-0101" (the number as it came kept in the card store)
)"},
    {"utf16.vcf", 2,
     u8R"(utf16.vcf:4: 氏名: characters without a Shift-JIS code replaced: é → e, Ō → O (the whole value kept in the card store)
)"},
    {"carddav40.vcf", 1,
     u8R"(carddav40.vcf:8: 電話代表: "+81-3-1234-5678" written as "03-1234-5678" (the number as it came kept in the card store)
carddav40.vcf:9: 電話ＰＢ: "+81-90-8765-4321" written as "090-8765-4321" (the number as it came kept in the card store)
carddav40.vcf:11: 郵便番号: cut to 6 bytes (the whole value kept in the card store)
)"},
    {"agent21.vcf", 2,
     u8R"(agent21.vcf:7: AGENT: a vCard inside the vCard: skipped
agent21.vcf:14: a line outside BEGIN:VCARD ... END:VCARD: skipped
)"},
};

TEST(VcardFixtures, EveryCardComesInAndEachMendIsReported) {
    for (const FixtureCase& c : FIXTURES) {
        const Read got = read(c.file);
        EXPECT_EQ(got.cards.size(), c.cards) << c.file;
        // Each field's text alone, zeros after it, as a matching reads records.
        for (const StoreCard& card : got.cards)
            for (int f = 0; f < CARD_FIELDS; ++f) {
                const char* text = card_field(card.card, CardField(f));
                const size_t size = card_field_size(card.card, CardField(f));
                const size_t length = size_t(card_field_length(CardField(f)));
                // The bytes from the end of the text to the end of the field must all be zero. A
                // field of 10 bytes with 4 of text needs 6 zeros; one left-over byte makes it 5
                // and fails. A full field gives an empty range, 0 against 0.
                EXPECT_EQ(size_t(std::count(text + size, text + length, '\0')), length - size)
                    << c.file << ", field " << f;
            }
        EXPECT_EQ(got.reports, u8s(c.reports.c_str())) << c.file;
        // Read leniently, a mend is reported but does not count as an error, so the same file
        // gives 0 here and one error for each report when read strictly.
        EXPECT_EQ(got.errors, 0) << c.file;
        // For android21.vcf this gives 2, for utf16.vcf 1. A report added to the table raises the
        // strict count with it.
        const int lines = int(std::count(c.reports.begin(), c.reports.end(), u8'\n'));
        EXPECT_EQ(read(c.file, true).errors, lines) << c.file << " read strictly";
    }
}

// What the fields show, and what only the store holds, card by card.
TEST(VcardFixtures, FieldsAndStoreHoldEveryValue) {
    // One expected value and where to look for it. The two negative marks work because a field's
    // own number is never below 0.
    struct Value {
        const char* file;
        size_t card;
        int field;  // -1: a kept line; -2: a line of an original
        std::u8string text;
    };
    // A doubled backslash before n in these literals is the two characters of a vCard escape, not
    // a line end: an original keeps the escape, while the field shows a space in its place, as the
    // first card's note does in both forms.
    const Value values[] = {
        {"android30.vcf", 0, CF_NAME, u8"山田 太郎"},
        {"android30.vcf", 0, CF_KANA, u8"やまだ たろう"},
        {"android30.vcf", 0, CF_TEL_MAIN, u8"03-1234-5678"},
        {"android30.vcf", 0, CF_REMARKS, u8"展示会で名刺交換 次回は来月; EMAIL taro.yamada@example.co.jp"},
        {"android30.vcf", 0, -1, u8"EMAIL;TYPE=home:taro@example.jp"},
        {"android30.vcf", 0, -1, u8"BDAY:1980-01-02"},
        {"android30.vcf", 0, -2, u8"NOTE:展示会で名刺交換\\n次回は来月"},
        {"android30.vcf", 0, -2, u8"ADR;TYPE=work:;;丸の内1-1-1;千代田区;東京都;100-0005;日本"},
        {"android30.vcf", 1, CF_NAME, u8"Jurgen Muller"},
        {"android30.vcf", 1, -1, u8"TEL;TYPE=cell:+49 170 1234567"},
        {"android30.vcf", 1, -2, u8"FN:Jürgen Müller"},
        {"android30.vcf", 2, -2, u8"NOTE:いつも笑顔😀"},
        {"android21.vcf", 0, CF_NAME, u8"佐藤 花子"},
        {"android21.vcf", 0, -1, u8"PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHiEeHRwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQyAAAAAAAAAAAAAA=="},
        {"iphone30.vcf", 0, CF_TEL_PAGER, u8"090-1234-5678"},
        {"iphone30.vcf", 0, -1, u8"item1.EMAIL;TYPE=internet;PREF=1:jane.smith@example.com"},
        {"iphone30.vcf", 0, -1, u8"item3.X-ABLABEL:_$!<HomePage>!$_"},
        {"iphone30.vcf", 1, CF_TEL_OTHER, u8"090-3333-4444"},
        {"keitai21.vcf", 0, CF_KANA, u8"ｽｽﾞｷ ｲﾁﾛｳ"},
        {"keitai21.vcf", 0, -1, u8"X-GN:友人"},
        {"keitai21.vcf", 1, CF_NAME, u8"表 ソラ"},
        {"keitai21.vcf", 1, -1, u8"PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHiEeHRwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQyAAAAAAAAAAAAAA=="},
        {"keitai21.vcf", 1, -1, u8"X-GN:仕事"},
        {"outlook21.vcf", 0, CF_DEPARTMENT, u8"技術本部"},
        {"outlook21.vcf", 0, -2, u8"ORG:株式会社サンプル;技術本部 開発部"},
        {"outlook21.vcf", 0, -2, u8"LABEL;TYPE=work;PREF=1:〒163-8001\\n東京都新宿区西新宿2-8-1"},
        {"outlook21.vcf", 1, -2, u8"N:Brown;Robert;;Mr."},
        {"utf16.vcf", 0, CF_COMPANY1, u8"喫茶大久保"},
        {"utf16.vcf", 1, CF_FAX, u8"03-3333-0001"},
        {"carddav40.vcf", 0, CF_KANA, u8"いとう みさき"},
        {"carddav40.vcf", 0, -1, u8"PHOTO:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="},
        {"carddav40.vcf", 0, -2, u8"TEL;TYPE=work,voice;VALUE=uri;PREF=1:tel:+81-3-1234-5678"},
        {"agent21.vcf", 0, CF_NAME, u8"Kato Ken"},
        {"agent21.vcf", 1, CF_TEL_MAIN, u8"03-2222-0000"},
    };
    for (const Value& v : values) {
        // The file is read anew for each row, so rows do not depend on one another or on their
        // order.
        const Read got = read(v.file);
        // Stops the test before the index below could run past the cards.
        ASSERT_LT(v.card, got.cards.size()) << v.file;
        const StoreCard& card = got.cards[v.card];
        const std::string text = u8s(v.text.c_str());
        if (v.field >= 0) {
            EXPECT_EQ(field(card, CardField(v.field)), text) << v.file << " card " << v.card;
        } else if (v.field == -1) {
            // A kept line has to match as a whole, with group prefix and parameters; its place
            // among the kept lines is not checked here.
            EXPECT_NE(std::find(card.kept.begin(), card.kept.end(), text), card.kept.end())
                << v.file << " card " << v.card << ": " << text;
        } else {
            std::string lines;
            // An original carries no newline at its end, so one is added. The search text gets one
            // too, so that a match must reach the end of a line and a cut-off value is not taken
            // for the whole one.
            for (const StoreOriginal& o : card.originals) lines += o.lines + "\n";
            EXPECT_NE(lines.find(text + "\n"), std::string::npos) << v.file << " card " << v.card << ": " << text;
        }
    }
    // The uid keeps its urn:uuid: prefix as part of the value.
    EXPECT_EQ(read("carddav40.vcf").cards[0].uid, "urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1");
}

// The kept lines and the originals go into the store with the cards and
// come back as they went in, the originals with the fields' texts as stored.
TEST(VcardFixtures, KeptLinesComeBackFromTheStore) {
    for (const FixtureCase& c : FIXTURES) {
        // A new directory and store for each fixture, so cards of one file never meet those of
        // another.
        ScratchDir dir;
        Store store;
        std::string note, why;
        ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
        // Not const, since the vector itself is handed to store_add_pending; the uids used for the
        // lookup are read after that call.
        Read got = read(c.file);
        ASSERT_TRUE(store_add_pending(store, got.cards, &why)) << why;
        for (const StoreCard& card : got.cards) {
            // Cards with nothing kept and no originals are passed over, so this test says nothing
            // about what store_kept answers for them.
            if (card.kept.empty() && card.originals.empty()) continue;
            std::vector<std::string> kept;
            std::vector<StoreOriginal> originals;
            ASSERT_TRUE(store_kept(store, card.uid, &kept, &originals, &why)) << why;
            EXPECT_EQ(kept, card.kept) << c.file;
            // With the counts equal, finding each original by its fields is enough; the store may
            // return them in another order. The kept lines, in contrast, must come back in the
            // same order.
            ASSERT_EQ(originals.size(), card.originals.size()) << c.file;
            for (const StoreOriginal& o : card.originals) {
                auto back = std::find_if(originals.begin(), originals.end(),
                                         [&](const StoreOriginal& b) { return b.fields == o.fields; });
                ASSERT_NE(back, originals.end()) << c.file;
                EXPECT_EQ(back->lines, o.lines) << c.file;
                // The expected image is worked out from the card in memory for just the fields
                // this original stands for.
                EXPECT_EQ(back->stored, store_fields_image(card.card, o.fields)) << c.file;
            }
        }
        store_close(store);
    }
}

// A value the fields do not take is kept as it came: a second note or
// company, a reading that says another thing than the one taken (but not
// one that says the same), a property of this program's that names no
// field, an AGENT given as a URI.
TEST(VcardFixtures, WhatNoFieldTakesIsKept) {
    // In the first card NOTE:one, ORG:X and SORT-STRING:aa take their fields, and the later,
    // differing values are left over. In the second, the phonetic names c and d join to "c d",
    // equal to the SORT-STRING, so nothing is left over.
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nNOTE:one\r\nNOTE:two\r\nORG:X\r\nORG:Y\r\n"
        "SORT-STRING:aa\r\nX-PHONETIC-LAST-NAME:bb\r\nX-ORNEKA-NOPE:1\r\nAGENT;VALUE=uri:cid:a@b\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nSORT-STRING:c d\r\nX-PHONETIC-LAST-NAME:c\r\n"
        "X-PHONETIC-FIRST-NAME:d\r\nEND:VCARD\r\n";
    Report report{"in.vcf"};
    report.sink = nullptr;
    const std::vector<StoreCard> cards = vcard_read(text, report);
    ASSERT_EQ(cards.size(), 2u);
    // The order counts: the phonetic reading comes last although its line stands before
    // X-ORNEKA-NOPE in the text.
    EXPECT_EQ(cards[0].kept, (std::vector<std::string>{"NOTE:two", "ORG:Y", "X-ORNEKA-NOPE:1", "AGENT;VALUE=uri:cid:a@b",
                                                       "X-PHONETIC-LAST-NAME:bb"}));
    EXPECT_EQ(field(cards[0], CF_KANA), "aa");
    EXPECT_TRUE(cards[1].kept.empty());
    EXPECT_EQ(report.errors, 0);
}

// The character set of a value: as named, else UTF-8, else Shift-JIS,
// else Latin-1; 氏名 gets the mended text, the store the name as it came.
TEST(VcardFixtures, CharacterSetsNamedOrGuessed) {
    // The third case has 5Ch, the ASCII backslash, as second byte of 表 (95 5C) and ソ (83 5C).
    // Escapes undone byte by byte before the conversion would damage both characters.
    const struct {
        std::string fn;  // the FN line
        std::u8string name;
        std::u8string original;
    } cases[] = {
        {"FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller", u8"Jurgen Muller",
         u8"FN:Jürgen Müller"},
        {"FN:J\xfcrgen", u8"Jurgen", u8"FN:Jürgen"},  // neither UTF-8 nor Shift-JIS
        {"FN:\x95\x5c \x83\x5c\x83\x89", u8"表 ソラ", u8"FN:表 ソラ"},  // Shift-JIS, 5Ch second bytes
        {"FN;CHARSET=UTF-8:\xe5\xb1\xb1\xe7\x94\xb0", u8"山田", u8"FN:山田"},
    };
    for (const auto& c : cases) {
        Report report{"in.vcf"};
        report.sink = nullptr;
        const std::vector<StoreCard> cards =
            vcard_read("BEGIN:VCARD\r\nVERSION:2.1\r\n" + c.fn + "\r\nEND:VCARD\r\n", report);
        ASSERT_EQ(cards.size(), 1u) << c.fn;
        EXPECT_EQ(field(cards[0], CF_NAME), u8s(c.name.c_str())) << c.fn;
        // One original is expected in each case, even for 山田 and 表 ソラ, which convert without a
        // mend.
        ASSERT_EQ(cards[0].originals.size(), 1u) << c.fn;
        // The original comes back in UTF-8 with its encoding undone: the CHARSET and ENCODING
        // parameters are gone and =FC has become ü.
        EXPECT_EQ(cards[0].originals[0].lines, u8s(c.original.c_str())) << c.fn;
    }
}

// Input that is refused whole: no vCard stream, a card cut off.
TEST(VcardFixtures, RefusedWholeOnlyWhenNoStreamOrACardIsCutOff) {
    const struct {
        const char* text;
        const char* report;
        size_t cards;
    } cases[] = {
        {"name,tel\r\nYamada,03-1\r\n", "in.vcf:1: not a vCard stream: no line BEGIN:VCARD\n", 0},
        {"BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B\r\n",
         "in.vcf:4: a vCard without END:VCARD: the input is cut off\n", 1},
        {"BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n",
         "in.vcf:1: a vCard without END:VCARD (line 3 begins another)\n", 1},
    };
    for (const auto& c : cases) {
        std::string reports;
        Report report{"in.vcf"};
        report.held = &reports;
        // The reading happens inside this check, so the reports and the error count can be
        // compared only after it.
        EXPECT_EQ(vcard_read(c.text, report).size(), c.cards) << c.text;
        EXPECT_EQ(reports, c.report);
        // One error without strict reading: a card cut off counts against the input in either
        // mode, unlike a mend.
        EXPECT_EQ(report.errors, 1);
    }
}

}  // namespace
