// The vCard writer with what the card store keeps of a card: the UID, the
// kept properties brought from their stored 4.0 form to 3.0 and folded, the
// lines fields came in as standing in for them while the fields are as
// they came, and a field changed since winning (keeping its types).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/store.h"
#include "exchange/vcard.h"
#include "tests/support/utf8.h"

namespace {

// The logical lines of a vCard (unfolded), without BEGIN and END.
std::vector<std::string> lines_of(const std::string& vcard) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < vcard.size()) {
        const size_t end = vcard.find("\r\n", at);
        const std::string line = vcard.substr(at, end - at);
        if (!line.empty() && line[0] == ' ')
            lines.back() += line.substr(1);
        else
            lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

std::string write(const CardRecord& card, const VcardStored& stored) {
    std::string out;
    EXPECT_TRUE(vcard_write_card(card, out, stored));
    return out;
}

CardRecord named(const char* name) {
    CardRecord c;
    record_clear(c);
    card_field_set(c, CF_NAME, name);
    return c;
}

TEST(VcardWrite, KeptLinesGoOutAsVcard30WithTheUid) {
    struct Case {
        const char* stored;
        const char* written;  // "" when the line is not written
    };
    const Case cases[] = {
        {"EMAIL;TYPE=work:jane@example.com", "EMAIL;TYPE=work:jane@example.com"},
        {"item1.URL;PREF=1:https://localhost/", "item1.URL;TYPE=PREF:https://localhost/"},
        {"EMAIL;PREF=2:second@example.com", "EMAIL:second@example.com"},
        {"TEL;VALUE=uri;TYPE=\"cell,voice\":tel:+81-90-1111-2222", "TEL;TYPE=\"cell,voice\":+81-90-1111-2222"},
        {"PHOTO:data:image/jpeg;base64,/9j/4AAQ", "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ"},
        {"LOGO:https://localhost/logo.png", "LOGO;VALUE=uri:https://localhost/logo.png"},
        {"PHOTO;ENCODING=b;TYPE=PNG:iVBO", "PHOTO;ENCODING=b;TYPE=PNG:iVBO"},
        {"KEY;VALUE=uri:https://localhost/key.asc", "KEY;VALUE=uri:https://localhost/key.asc"},
        {"X-SOCIAL;TYPE=x:a\\, b\\; c\\n", "X-SOCIAL;TYPE=x:a\\, b\\; c\\n"},
        {"NOTE:two\nlines", "NOTE:two\\nlines"},
        {"END:VCARD", ""},
        {"UID:someone-else", ""},
        {"no colon", ""},
    };
    std::vector<std::string> kept;
    for (const Case& c : cases) kept.emplace_back(c.stored);
    const std::string out = write(named("Jane Smith"), {"u-1", kept, {}});
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "VERSION:3.0");
    EXPECT_EQ(lines[2], "UID:u-1");
    size_t written = 0;
    for (const Case& c : cases) {
        if (*c.written == '\0') continue;
        EXPECT_TRUE(has_line(lines, c.written)) << c.stored << "\n" << out;
        ++written;
    }
    // FN, N, the kept ones, BEGIN, VERSION, UID, END: nothing else.
    EXPECT_EQ(lines.size(), written + 6) << out;
    EXPECT_EQ(lines.back(), "END:VCARD");
}

TEST(VcardWrite, LongKeptLinesFoldAt75OctetsOnCharacterBoundaries) {
    std::string note = "NOTE:";
    for (int i = 0; i < 40; ++i) note += U8s(u8"名刺");
    const std::string out = write(named("A"), {"u", {&note, 1}, {}});
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find("\r\n", at);
        EXPECT_LE(end - at, 75u);
        at = end + 2;
    }
    EXPECT_TRUE(has_line(lines_of(out), note));
}

TEST(VcardWrite, OriginalsStandInForFieldsAsTheyCameAndAChangedFieldWins) {
    CardRecord card = named("Jane Smith");
    card_field_set(card, CF_TEL_PAGER, "090-1234-5678");
    card_field_set(card, CF_ADDRESS1, "Minato 1-2-3");
    const uint32_t address = store_field_bit(CF_POSTCODE) | store_field_bit(CF_ADDRESS1) | store_field_bit(CF_ADDRESS2);
    auto original = [&](uint32_t fields, const char* lines) {
        return StoreOriginal{fields, store_fields_image(card, fields), lines};
    };
    const std::vector<StoreOriginal> originals = {
        original(store_field_bit(CF_NAME), "N:Smith;Jane;;;\nFN:Jane Smith"),
        original(store_field_bit(CF_TEL_PAGER), "TEL;VALUE=uri;TYPE=cell:tel:+81-90-1234-5678"),
        original(address, "ADR;TYPE=home;LABEL=\"Minato 1-2-3\":;;Minato 1-2-3;;;105-0011;Japan"),
    };
    std::vector<std::string> lines = lines_of(write(card, {"u", {}, originals}));
    for (const char* line : {"N:Smith;Jane;;;", "FN:Jane Smith", "TEL;TYPE=cell:+81-90-1234-5678",
                             "ADR;TYPE=home;LABEL=\"Minato 1-2-3\":;;Minato 1-2-3;;;105-0011;Japan"})
        EXPECT_TRUE(has_line(lines, line)) << line;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("PAGER"), std::string::npos) << line;
        EXPECT_EQ(line.find("WORK"), std::string::npos) << line;
        EXPECT_EQ(line.find("LABEL;"), std::string::npos) << line;
    }

    // Edited in the program: the fields win, a number and an address keep
    // the types they came with, a Latin name is given name first.
    card_field_set(card, CF_NAME, "Jane Doe");
    card_field_set(card, CF_TEL_PAGER, "090-9999-0000");
    card_field_set(card, CF_ADDRESS2, "Bldg 5");
    lines = lines_of(write(card, {"u", {}, originals}));
    for (const char* line : {"FN:Jane Doe", "N:Doe;Jane;;;", "TEL;TYPE=cell:090-9999-0000",
                             "ADR;TYPE=home:;Bldg 5;Minato 1-2-3;;;;", "LABEL;TYPE=home:Minato 1-2-3\\nBldg 5"})
        EXPECT_TRUE(has_line(lines, line)) << line;
    EXPECT_FALSE(has_line(lines, "N:Smith;Jane;;;"));
}

TEST(VcardWrite, WithoutTheStoreTheCardAloneAndTheMobileNumberAsCell) {
    CardRecord card = named("\x8E\x52\x93\x63\x81\x40\x91\xBE\x98\x59");  // 山田　太郎
    card_field_set(card, CF_TEL_PAGER, "090-1");
    std::string plain;
    ASSERT_TRUE(vcard_write_card(card, plain));
    EXPECT_EQ(plain, U8s(u8"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:山田　太郎\r\nN:山田;太郎;;;\r\n"
                         u8"TEL;TYPE=CELL:090-1\r\nEND:VCARD\r\n"));
}

}  // namespace

// What has no field goes to 備考 in a short form on the way in; going out,
// the kept properties give it back, so no note comes out that never came
// in, a note that did comes back as it was, and 備考 edited since is the
// note.
TEST(VcardWrite, RemarksMadeOfKeptPropertiesAreNoNote) {
    auto through = [](const std::string& body, const char* edited) {
        Report report;
        std::vector<StoreCard> cards =
            vcard_read("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u\r\nFN:Jiro Chiba\r\n" + body + "END:VCARD\r\n", report);
        EXPECT_EQ(cards.size(), 1u);
        if (cards.empty()) return std::vector<std::string>{};
        StoreCard& c = cards[0];
        if (edited != nullptr) card_field_set(c.card, CF_REMARKS, edited);
        return lines_of(write(c.card, {c.uid, c.kept, c.originals}));
    };
    auto notes = [](const std::vector<std::string>& lines) {
        std::vector<std::string> found;
        for (const std::string& l : lines)
            if (l.starts_with("NOTE") || l.starts_with("X-ORNEKA-REMARKS")) found.push_back(l);
        return found;
    };
    const std::string email = "EMAIL;TYPE=work:jiro@localhost\r\n";
    std::vector<std::string> lines = through(email, nullptr);
    EXPECT_TRUE(has_line(lines, "EMAIL;TYPE=work:jiro@localhost"));
    EXPECT_EQ(notes(lines), std::vector<std::string>{});

    lines = through(email + "NOTE:met in Osaka\r\n", nullptr);
    EXPECT_EQ(notes(lines), std::vector<std::string>{"NOTE:met in Osaka"});

    lines = through(email, "call back");
    EXPECT_TRUE(has_line(lines, "NOTE:call back")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines, "EMAIL;TYPE=work:jiro@localhost"));
}
