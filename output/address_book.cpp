// The printed address books (see address_book.h): the ruled-line
// templates, the page header, the card blocks of the three layouts and the
// walk over the visible cards.
#include "output/address_book.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <span>

#include "cards/card_record.h"
#include "engine/engine.h"

namespace {

// The NEC ruled-line characters of one RuleKind.
struct RuleParts {
    // Two-byte character codes, which make_rule splits high byte first. The junction code is used
    // for both inner column borders.
    uint16_t left, fill, junction, right;
};

// Indexed by RuleKind, so the rows must stay in the order of that enum. The RULE_BARS row fills
// with 0x8140, the full-width space, which leaves its columns blank for the texts.
constexpr std::array<RuleParts, RULE_KINDS> rule_parts = {{
    {0x86B1, 0x86A3, 0x86D1, 0x86B5},
    {0x86A5, 0x8140, 0x86A4, 0x86A5},
    {0x86C5, 0x86A3, 0x86E1, 0x86CD},
    {0x86C2, 0x86A2, 0x86DE, 0x86CA},
    {0x86B9, 0x86A3, 0x86D9, 0x86BD},
}};

// Left end, three runs of fill split by two junctions, right end.
constexpr RuleLine make_rule(const RuleParts& parts, int run1, int run2, int run3) {
    RuleLine line{};
    size_t at = 0;
    auto put = [&](uint16_t code) {
        line[at++] = uint8_t(code >> 8);
        line[at++] = uint8_t(code & 0xFF);
    };
    put(parts.left);
    for (int i = 0; i < run1; ++i) put(parts.fill);
    put(parts.junction);
    for (int i = 0; i < run2; ++i) put(parts.fill);
    put(parts.junction);
    for (int i = 0; i < run3; ++i) put(parts.fill);
    put(parts.right);
    return line;
}

constexpr std::array<RuleLine, RULE_KINDS> make_rules(int run1, int run2, int run3) {
    std::array<RuleLine, RULE_KINDS> rules{};
    for (int k = 0; k < RULE_KINDS; ++k)
        rules[size_t(k)] = make_rule(rule_parts[size_t(k)], run1, run2, run3);
    return rules;
}

// Checks the widths given to rule_templates below; the 25, 9, 11 split has the same sum, so one
// test covers both.
static_assert(1 + 9 + 1 + 25 + 1 + 11 + 1 == RULE_CHARS);

// One positioned text of a card row.
struct BookItem {
    int tab;
    // Expanded by printer_field, not by printf. Only the last item of a row carries \r, so an item
    // added at the end must take it over.
    const char* format;
    CardField field;
};

struct BookRow {
    std::span<const BookItem> items;
};

struct BookLayout {
    // Cards before the bottom border and form feed. Each card takes one separator plus its rows:
    // 13 cards of four rows make 65 ruled lines, 21 cards of two rows make 63.
    int per_page;
    const char* title;  // applied to the date text and the page number
    // Must agree with the middle tab stop of the rows, 17 or 41, or the heading stands apart from
    // its column.
    int heading_col2;
    const char* headings[3];
    std::span<const BookRow> rows;
};

constexpr BookItem person_row1[] = {
    {2, "\t%-.20s\n", CF_KANA}, {17, "\t%-.40s\n", CF_COMPANY1}, {56, "\t%-.15s\r\n", CF_TEL_MAIN}};
// The bracketed number has a width but no precision: 12 bytes get three spaces, which keeps the
// closing bracket in place, while a longer text would not be cut.
constexpr BookItem person_row2[] = {
    {2, "\t%-.20s\n", CF_NAME}, {17, "\t%-.40s\n", CF_COMPANY2}, {56, "\t[%-15s]\r\n", CF_TEL_CAR}};
constexpr BookItem person_row3[] = {{17, "\t%-.40s\n", CF_ADDRESS1}, {56, "\t%-.15s\r\n", CF_FAX}};
constexpr BookItem person_row4[] = {{17, "\t%-.40s\n", CF_ADDRESS2}, {56, "\t〒%-.6s\r\n", CF_POSTCODE}};
constexpr BookRow person_rows[] = {{person_row1}, {person_row2}, {person_row3}, {person_row4}};

constexpr BookItem company_row1[] = {
    {2, "\t%-.40s\n", CF_COMPANY1}, {41, "\t%-.20s\n", CF_POSITION}, {56, "\t%-.15s\r\n", CF_TEL_MAIN}};
constexpr BookItem company_row2[] = {
    {2, "\t%-.40s\n", CF_COMPANY2}, {41, "\t%-.20s\n", CF_KANA}, {56, "\t[%-15s]\r\n", CF_TEL_CAR}};
constexpr BookItem company_row3[] = {
    {2, "\t%-.40s\n", CF_ADDRESS1}, {41, "\t%-.20s\n", CF_NAME}, {56, "\t%-.15s\r\n", CF_FAX}};
constexpr BookItem company_row4[] = {{2, "\t%-.40s\n", CF_ADDRESS2}, {41, "\t〒%-.6s\r\n", CF_POSTCODE}};
constexpr BookRow company_rows[] = {{company_row1}, {company_row2}, {company_row3}, {company_row4}};

constexpr BookItem address_row1[] = {
    {2, "\t%-.20s\n", CF_KANA}, {17, "\t%-.40s\n", CF_ADDRESS1}, {56, "\t%-.15s\r\n", CF_TEL_PERSONAL}};
constexpr BookItem address_row2[] = {{2, "\t%-.20s\n", CF_NAME},
                                     {17, "\t%-.40s\n", CF_ADDRESS2},
                                     {50, "\t〒%-.6s\n", CF_POSTCODE},
                                     {56, "\t%-.15s\r\n", CF_TEL_PAGER}};
constexpr BookRow address_rows[] = {{address_row1}, {address_row2}};

// Indexed by the job's type, in the same order as rule_templates.
const BookLayout book_layouts[PRINT_BOOK_TYPES] = {
    {13,
     "\t【　個人別　住所録　】   %s現在    page.%5d\r\n",
     17,
     {"\t氏　　名\n", "\t会　社　名　　　　住　所\n", "\t代表電話［内線］ FAX\r\n"},
     person_rows},
    {13,
     "\t【　会社別　住所録　】   %s現在    page.%5d\r\n",
     41,
     {"\t会　社　名　　　住　所\n", "\t役　職　　　氏　名\n", "\t代表電話［内線］ FAX\r\n"},
     company_rows},
    {21,
     "\t【　アドレス帳　】   　　%s現在    page.%5d\r\n",
     17,
     {"\t氏　　名\n", "\t住　　所\n", "\t電話番号　ﾎﾟｹｯﾄﾍﾞﾙ\r\n"},
     address_rows},
};

constexpr int TITLE_COL = 25;
constexpr int HEADING_COL1 = 2;
constexpr int HEADING_COL3 = 56;
constexpr uint8_t PRN_FF = 0x0C;

bool is_book_type(int type) { return type >= 0 && type < PRINT_BOOK_TYPES; }

}  // namespace

// The company book has its wide column first. Both splits put the second junction at character 36
// (1+9+1+25 or 1+25+1+9), which is why one HEADING_COL3 serves all layouts.
const std::array<std::array<RuleLine, RULE_KINDS>, PRINT_BOOK_TYPES> rule_templates = {
    make_rules(9, 25, 11), make_rules(25, 9, 11), make_rules(9, 25, 11)};

PrnDate prn_local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become 2025 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

PrnDate (*prn_today)() = prn_local_date;

int print_rule(const PrnSink& out, int type, int kind, int ends) {
    if (!is_book_type(type) || kind < 0 || kind >= RULE_KINDS) return 0;
    const RuleLine& line = rule_templates[size_t(type)][size_t(kind)];
    prn_bytes(out, std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));
    // A form feed also gets its carriage return here, so callers need not pass RULE_END_CR with
    // it.
    if (ends & (RULE_END_CR | RULE_END_FF)) printer_byte(out, '\r');
    if (ends & RULE_END_LF) printer_byte(out, '\n');
    if (ends & RULE_END_FF) printer_byte(out, PRN_FF);
    return 1;
}

void print_page_header(const PrnSink& out, int type, int page) {
    if (!is_book_type(type)) return;
    const BookLayout& book = book_layouts[type];
    // Asked again for each page, so a report running past midnight shows the new date on its later
    // pages.
    const PrnDate today = prn_today();
    char date[48];
    std::snprintf(date, sizeof date, "%4d年%02d月%02d日", today.year, today.month, today.day);
    char title[160];
    const int n = std::snprintf(title, sizeof title, book.title, date, page);
    printer_tab(out, TITLE_COL);
    // snprintf returns the length the full text would need, so the minimum keeps an overlong title
    // within the buffer.
    prn_bytes(out, std::string_view(title, size_t(std::min(n, int(sizeof title) - 1))));
    print_rule(out, type, RULE_TOP, RULE_END_CR | RULE_END_LF);
    // Without a line feed the position stays on this line, and the headings are printed over the
    // bars.
    print_rule(out, type, RULE_BARS, RULE_END_CR);
    printer_tab(out, HEADING_COL1);
    printer_text(out, book.headings[0]);
    printer_tab(out, book.heading_col2);
    printer_text(out, book.headings[1]);
    printer_tab(out, HEADING_COL3);
    printer_text(out, book.headings[2]);
}

void print_card_block(const PrnSink& out, Table* table, int type, bool first_on_page) {
    if (!is_book_type(type)) return;
    CardRecord card;
    record_clear(card);
    tbl_read(table, card_bytes(card), CARD_RECORD_SIZE);
    print_rule(out, type, first_on_page ? RULE_FIRST : RULE_BETWEEN, RULE_END_CR | RULE_END_LF);
    for (const BookRow& row : book_layouts[type].rows) {
        print_rule(out, type, RULE_BARS, RULE_END_CR);
        for (const BookItem& item : row.items) {
            // The whole field width is passed; printer_field stops at the first zero byte and
            // prints an empty field as one space.
            printer_field(out, item.tab, item.format,
                          std::string_view(card_field(card, item.field), card_field_size(card, item.field)));
        }
    }
}

void print_list(const PrintJob& job) {
    const int type = job.type;
    if (!is_book_type(type)) return;
    const PrnSink& out = job.sink;
    const int per_page = book_layouts[type].per_page;
    int page = 1;
    int count = 0;
    bool open = false;
    tbl_go_position(job.table, 1);
    for (;;) {
        // Tested before the end of the table, so a cancelled job ejects the page without a bottom
        // border, even when no card was printed.
        if (prn_cancelled(job.cancel)) {
            printer_byte(out, PRN_FF);
            return;
        }
        if (tbl_eof(job.table)) {
            // An empty table prints nothing, and a table ending exactly on a full page gets no
            // second border or form feed.
            if (open) print_rule(out, type, RULE_BOTTOM, RULE_END_FF);
            return;
        }
        // The header waits until a card is known to follow. With 14 cards at 13 per page, page 2
        // opens for the last one and is closed by the end-of-table branch.
        if (count == 0) print_page_header(out, type, page);
        print_card_block(out, job.table, type, count == 0);
        tbl_skip(job.table, 1);
        count += 1;
        open = true;
        if (count == per_page) {
            print_rule(out, type, RULE_BOTTOM, RULE_END_FF);
            count = 0;
            page += 1;
            open = false;
        }
    }
}
