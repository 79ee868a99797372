// The card fields as the batch tool names them and fills them: each field by
// its Japanese name or a short ASCII key, and the store of an outside text
// into a field with the entry form's checks, every refusal reported on
// standard error with the input's name and line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cards/card_record.h"

// The ASCII key of each field (company1 ... remarks).
extern const char* const card_field_keys[CARD_FIELDS];
// The field's Japanese name in UTF-8.
std::string field_name_utf8(int f);
// The field named (its Japanese name in UTF-8 or its key); -1 when none.
int field_by_name(std::string_view name);

// Where the reports of one input go.
struct Report {
    std::string source;     // the input's name as given ("-" for standard input)
    bool truncate = false;  // cut texts that do not fit instead of refusing them
    int errors = 0;
    std::FILE* sink = stderr;     // null: counted, not written
    std::string* held = nullptr;  // not null: the lines kept here instead (a piece read beside others)
    bool held_full = false;       // lines were left out: held reached REPORT_HELD_MAX
    bool strict = false;          // every note counts as an error (--strict)
};
// A mended phone book reports a line or two per card: room for a piece of
// a large input to hold its own, so that it need not be read again whole.
constexpr size_t REPORT_HELD_MAX = 1 << 24;
// "SOURCE:LINE: text" on standard error; an error counts, and so does a
// note of a strict report.
void report_error(Report& report, long line, const std::string& text);
void report_note(Report& report, long line, const std::string& text);
// Adds the errors of a piece's report to report, and the lines it held.
void report_take(Report& report, const Report& piece);

// Stores a Shift-JIS text into field f after its check; a text longer than
// the field is an error, or with truncate cut at a character boundary and
// noted. False when refused (reported).
bool field_store_sjis(CardRecord& card, int f, std::string_view text, Report& report, long line);
// The same for a UTF-8 text (a character without a Shift-JIS code refuses it).
bool field_store_utf8(CardRecord& card, int f, std::string_view text, Report& report, long line);
