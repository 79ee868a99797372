// The printed address books: by person (type 0), by company (type 1) and
// the address book (type 2). Each page has a title line with the date and
// the page number, a ruled heading row and one ruled block per card; the
// texts are placed on the ruled lines with tab stops.
//
// A report walks the visible cards of the job's table from the first in the
// table's current order (through the extraction filter when one is
// attached), asks the job's cancel test between two cards and writes to the
// job's sink. Uses the engine, the card record and the printer layer.
#pragma once

#include <array>
#include <cstdint>

#include "output/printer.h"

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
struct PrnDate {
    int year, month, day;  // month 1-12
};
extern PrnDate (*prn_today)();
PrnDate prn_local_date();

// 1, or 0 without output for a type outside 0-2 or a kind outside 0-4.
int print_rule(const PrnSink& out, int type, int kind, int ends);
void print_page_header(const PrnSink& out, int type, int page);
// The ruled block of the card on which `table` stands.
void print_card_block(const PrnSink& out, Table* table, int type, bool first_on_page);
// The address book of job.type (0-2) over the job's table.
void print_list(const PrintJob& job);
