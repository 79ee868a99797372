// The address books as byte streams: whole jobs compared byte for byte with
// streams put together from the printer's rules (titles, ruled lines, tab
// stops, field formats), page breaks, ESC between cards, no visible card,
// an extraction filter.
#include <cstring>
#include <string>

#include "output/address_book.h"
#include "output/print_job.h"
#include "output/printer.h"
#include "tests/output/print_fixture.h"

namespace {

// Builds the top of a page: title line, top rule, then the headings written over a ruled line.
// type is 0 personal, 1 company, 2 address book, and the date is the one the fixture fixes. A bare
// \n closes a column; only \r\n ends the printed line.
std::string header(int type, int page) {
    static const char* titles[3] = {"\t【　個人別　住所録　】   ", "\t【　会社別　住所録　】   ",
                                    "\t【　アドレス帳　】   　　"};
    static const char* headings[3][3] = {
        {"\t氏　　名\n", "\t会　社　名　　　　住　所\n", "\t代表電話［内線］ FAX\r\n"},
        {"\t会　社　名　　　住　所\n", "\t役　職　　　氏　名\n", "\t代表電話［内線］ FAX\r\n"},
        {"\t氏　　名\n", "\t住　　所\n", "\t電話番号　ﾎﾟｹｯﾄﾍﾞﾙ\r\n"}};
    char number[16];
    // Padded to five places, so page 2 reads "page.    2".
    std::snprintf(number, sizeof number, "%5d", page);
    // rule() swaps its first two runs for type 1 (25 and 9 instead of 9 and 25). Their sum stays
    // 34, so only the middle stop moves, from 17 to 41, and the last column stays at 56.
    return tab(25) + titles[type] + "2026年03月07日現在    page." + number + "\r\n" + rule(type, 0) + "\r\n" +
        rule(type, 1) + "\r" + tab(2) + headings[type][0] + tab(type == 1 ? 41 : 17) + headings[type][1] +
        tab(56) + headings[type][2];
}

// The lone \r returns the carriage without feeding the paper, so the fields that follow land on
// the ruled line just printed.
std::string bars(int type) { return rule(type, 1) + "\r"; }
// The separator under the headings is a different rule (kind 2) from the one between two cards
// (kind 3).
std::string separator(int type, bool first) { return rule(type, first ? 2 : 3) + "\r\n"; }
std::string bottom(int type) { return rule(type, 4) + "\r\f"; }

// The block of a card holding only a reading and a name, in the personal
// book: every other column one space, the extension bracketed.
std::string person_block(int i, bool first) {
    // Must build the same strings as add_numbered(), or no block matches its card.
    const std::string kana = "か" + std::to_string(100 + i);
    const std::string name = "名" + std::to_string(i);
    return separator(0, first) + bars(0) + tab(2) + "\t" + kana + "\n" + tab(17) + "\t \n" + tab(56) +
        "\t \r\n" + bars(0) + tab(2) + "\t" + name + "\n" + tab(17) + "\t \n" + tab(56) +
        "\t[               ]\r\n" + bars(0) + tab(17) + "\t \n" + tab(56) + "\t \r\n" + bars(0) + tab(17) +
        "\t \n" + tab(56) + "\t〒 \r\n";
}

// Pages of the personal book over cards first ... last (13 a page).
std::string person_pages(int cards) {
    std::string out;
    for (int i = 1; i <= cards; ++i) {
        // Cards count from 1, hence the i - 1: card 13 gives 12 and closes page 1, card 14 gives 0
        // and opens page 2.
        const int on_page = (i - 1) % 13;
        if (on_page == 0) out += header(0, (i - 1) / 13 + 1);
        out += person_block(i, on_page == 0);
        // One condition for both cases, so a last card that also fills the page gets a single
        // bottom rule.
        if (on_page == 12 || i == cards) out += bottom(0);
    }
    return out;
}

}  // namespace

class AddressBook : public PrintTest {
protected:
    // Values chosen around the column widths: the company is exactly 40 bytes and prints whole,
    // the address loses its last two characters. The single-byte y shifts the reading to odd
    // offsets, so a cut at 20 bytes falls inside a double-byte character.
    void add_full_card() {
        add({{CF_COMPANY1, "山田商事株式会社東京本社営業統括本部第一"},  // 40 bytes
             {CF_COMPANY2, "営業部"},
             {CF_POSITION, "課長"},
             {CF_NAME, "山田太郎"},
             {CF_KANA, "yあまだたろうやまだはな"},  // 23 bytes
             {CF_POSTCODE, "100001"},
             {CF_ADDRESS1, "東京都千代田区丸の内一丁目二番三号丸の内ビル"},  // 44 bytes
             {CF_ADDRESS2, "十階"},
             {CF_TEL_MAIN, "03-1234-5678"},
             {CF_TEL_PAGER, "030-11-2222"},
             {CF_TEL_CAR, "123"},
             {CF_TEL_PERSONAL, "090-1111-2222"},
             {CF_FAX, "03-1234-9999"}});
    }
};

TEST_F(AddressBook, ThirteenCardsFillOnePage) {
    add_numbered(13);
    EXPECT_EQ(job_stream(0), JOB_START + person_pages(13) + JOB_END);
}

TEST_F(AddressBook, FourteenCardsMakeTwoPages) {
    add_numbered(14);
    const std::string expected = JOB_START + person_pages(14) + JOB_END;
    EXPECT_EQ(job_stream(0), expected);
    EXPECT_NE(expected.find("page.    2\r\n"), std::string::npos);
}

TEST_F(AddressBook, FullCardInEachLayout) {
    add_full_card();
    // 20 bytes: the character the cut would split left out, a space in its place.
    const std::string kana20 = "yあまだたろうやまだ ";
    const std::string address40 = "東京都千代田区丸の内一丁目二番三号丸の内";
    const std::string company40 = "山田商事株式会社東京本社営業統括本部第一";
    const std::string person = header(0, 1) + separator(0, true) + bars(0) + tab(2) + "\t" + kana20 + "\n" +
        tab(17) + "\t" + company40 + "\n" + tab(56) + "\t03-1234-5678\r\n" + bars(0) + tab(2) +
        "\t山田太郎\n" + tab(17) + "\t営業部\n" + tab(56) + "\t[123            ]\r\n" + bars(0) + tab(17) +
        "\t" + address40 + "\n" + tab(56) + "\t03-1234-9999\r\n" + bars(0) + tab(17) + "\t十階\n" + tab(56) +
        "\t〒100001\r\n" + bottom(0);
    EXPECT_EQ(job_stream(0), JOB_START + person + JOB_END);

    const std::string company = header(1, 1) + separator(1, true) + bars(1) + tab(2) + "\t" + company40 +
        "\n" + tab(41) + "\t課長\n" + tab(56) + "\t03-1234-5678\r\n" + bars(1) + tab(2) + "\t営業部\n" +
        tab(41) + "\t" + kana20 + "\n" + tab(56) + "\t[123            ]\r\n" + bars(1) + tab(2) + "\t" +
        address40 + "\n" + tab(41) + "\t山田太郎\n" + tab(56) + "\t03-1234-9999\r\n" + bars(1) + tab(2) +
        "\t十階\n" + tab(41) + "\t〒100001\r\n" + bottom(1);
    EXPECT_EQ(job_stream(1), JOB_START + company + JOB_END);

    // The address book takes the personal and pager numbers where the other two layouts take the
    // main number and fax, and its second row has an extra stop at 50 for the postcode.
    const std::string book = header(2, 1) + separator(2, true) + bars(2) + tab(2) + "\t" + kana20 + "\n" +
        tab(17) + "\t" + address40 + "\n" + tab(56) + "\t090-1111-2222\r\n" + bars(2) + tab(2) +
        "\t山田太郎\n" + tab(17) + "\t十階\n" + tab(50) + "\t〒100001\n" + tab(56) + "\t030-11-2222\r\n" +
        bottom(2);
    EXPECT_EQ(job_stream(2), JOB_START + book + JOB_END);
}

TEST_F(AddressBook, AddressBookPageHoldsTwentyOneCards) {
    add_numbered(22);
    const std::string got = job_stream(2);
    // 21 blocks under page 1, the 22nd under page 2, each page closed.
    const size_t page2 = got.find(header(2, 2));
    ASSERT_NE(page2, std::string::npos);
    const std::string page1 = got.substr(0, page2);
    EXPECT_EQ(page1.substr(0, JOB_START.size() + header(2, 1).size()), JOB_START + header(2, 1));
    size_t betweens = 0;
    for (size_t at = page1.find(separator(2, false)); at != std::string::npos;
         at = page1.find(separator(2, false), at + 1))
        ++betweens;
    // The first of the 21 blocks opens with the other separator, which leaves 20.
    EXPECT_EQ(betweens, 20u);
    EXPECT_TRUE(page1.ends_with(bottom(2)));
    EXPECT_TRUE(got.ends_with(bottom(2) + JOB_END));
    // 67 lines on a full page: each ends with CR LF or CR FF.
    size_t lines = 0;
    for (size_t i = 0; i + 1 < page1.size(); ++i)
        lines += page1[i] == '\r' && (page1[i + 1] == '\n' || page1[i + 1] == '\f');
    // Three lines of header, 21 cards of three lines each (separator and two rows) and the bottom
    // rule: 3 + 63 + 1 = 67.
    EXPECT_EQ(lines, 67u);
}

TEST_F(AddressBook, EscapeBetweenCardsEndsThePageWithFormFeed) {
    add_numbered(30);
    escape_before_card(28);  // pressed while card 27, the first of page 3, printed
    // 26 cards fill two closed pages. The third page holds card 27 and ends in a bare form feed,
    // without the bottom rule.
    const std::string pages = person_pages(26) + header(0, 3) + person_block(27, true) + "\f";
    EXPECT_EQ(job_stream(0), JOB_START + pages + JOB_END);
}

TEST_F(AddressBook, EscapeAfterTheLastCardDropsTheBottomBorder) {
    add_numbered(2);
    // With two cards this stop is reached only because the cancel test is asked once more after
    // the last one, before the bottom rule is printed.
    escape_before_card(3);
    EXPECT_EQ(job_stream(0),
              JOB_START + header(0, 1) + person_block(1, true) + person_block(2, false) + "\f" + JOB_END);
}

TEST_F(AddressBook, NoVisibleCardSendsOnlyTheJobSequences) {
    // An empty table gives no header and no form feed either, in all three layouts.
    for (int type = 0; type < 3; ++type) EXPECT_EQ(job_stream(type), JOB_START + JOB_END) << type;
    add_numbered(3);
    // Hides every card, which must print the same as having none.
    tbl_set_filter(card_table, [](Table*) { return 0; });
    EXPECT_EQ(job_stream(0), JOB_START + JOB_END);
}

TEST_F(AddressBook, ExtractionNarrowsWhatIsPrinted) {
    add_numbered(5);
    // Only the cards whose name ends in an odd digit.
    tbl_set_filter(card_table, [](Table* t) {
        char name[32] = {};
        tbl_get_field(t, "氏名", name, sizeof name);
        const size_t n = std::strlen(name);
        // Relies on the name coming back without padding: a trailing space would give 32 - 48 =
        // -16, even, and no card would pass.
        return n > 0 && (name[n - 1] - '0') % 2 == 1 ? 1 : 0;
    });
    // Hidden cards leave no gap: card 3 follows card 1 with the ordinary separator between cards.
    const std::string expected = JOB_START + header(0, 1) + person_block(1, true) + person_block(3, false) +
        person_block(5, false) + bottom(0) + JOB_END;
    EXPECT_EQ(job_stream(0), expected);
}

TEST(PrintRule, TemplatesAndLineEnds) {
    std::vector<uint8_t> bytes;
    const PrnSink out = prn_sink_into(bytes);
    // The last argument picks the line end: 3 gives \r\n, 1 a lone \r, 4 \r\f and 2 a lone \n.
    EXPECT_EQ(print_rule(out, 0, 0, 3), 1);
    EXPECT_EQ(print_rule(out, 1, 1, 1), 1);
    EXPECT_EQ(print_rule(out, 2, 4, 4), 1);
    EXPECT_EQ(print_rule(out, 1, 2, 2), 1);
    // A type outside 0 to 2 or a kind outside 0 to 4 returns 0 and adds no bytes, as the
    // comparison below shows.
    EXPECT_EQ(print_rule(out, 3, 0, 3), 0);
    EXPECT_EQ(print_rule(out, -1, 0, 3), 0);
    EXPECT_EQ(print_rule(out, 0, 5, 3), 0);
    EXPECT_EQ(bytes_of(bytes),
              rule(0, 0) + "\r\n" + rule(1, 1) + "\r" + rule(2, 4) + "\r\f" + rule(1, 2) + "\n");
    // 49 double-byte characters: two ends, two junctions and 9 + 25 + 11 of fill. The order of the
    // runs does not change the sum, so all types are equally wide.
    for (const auto& type : rule_templates)
        for (const auto& line : type) EXPECT_EQ(line.size(), 98u);
}
