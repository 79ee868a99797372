// The printed address books: by person (type 0), by company (type 1) and
// the address book (type 2). Each page has a title line with the date and
// the page number, a ruled heading row and one ruled block per card; the
// texts are placed on the ruled lines with tab stops.
//
// A report walks the visible cards of card_table in its current order
// (through the extraction filter when one is attached) and looks for ESC
// between two cards. Uses the engine, the card record, the printer layer
// and the toolkit's event poll.
#pragma once

#include <array>
#include <cstdint>

constexpr int PRINT_BOOK_TYPES = 3;
constexpr int RULE_KINDS = 5;
constexpr int RULE_CHARS = 49;  // two-byte characters in a ruled line

enum RuleKind : int {
    RULE_TOP = 0,      // top border, under the title
    RULE_BARS = 1,     // column bars under every text row
    RULE_FIRST = 2,    // separator above the first card of a page
    RULE_BETWEEN = 3,  // separator between cards
    RULE_BOTTOM = 4,   // bottom border, last line of a page
};

// Line ends of print_rule: 1 CR, 2 LF, 4 CR and FF.
enum RuleEnds : int { RULE_END_CR = 1, RULE_END_LF = 2, RULE_END_FF = 4 };

using RuleLine = std::array<uint8_t, 2 * RULE_CHARS>;
extern const std::array<std::array<RuleLine, RULE_KINDS>, PRINT_BOOK_TYPES> rule_templates;

// Today's date for the title; tests put a fixed clock in its place.
struct PrintDate {
    int year, month, day;  // month 1-12
};
extern PrintDate (*print_today)();
PrintDate print_local_date();

// 1, or 0 without output for a type outside 0-2 or a kind outside 0-4.
int print_rule(int type, int kind, int ends);
void print_page_header(int type, int page);
// The ruled block of the card on which card_table stands.
void print_card_block(int type, bool first_on_page);
void print_list(int type);

// Takes every pending event; true when ESC was among them (the rest are
// discarded). Both reports look here between two cards.
bool print_escape_pressed();
