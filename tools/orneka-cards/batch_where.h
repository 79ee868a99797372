// The batch tool's --where conditions: the extraction's test (a condition's
// text occurs in its field) and two the program's extraction does not have:
// a condition on any field, and a condition on a number field that matches
// by its digits alone ("0901234" finds "090-1234-5678"). Installed as the
// card table's filter; the program's own extraction is not touched.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/card_record.h"

struct Table;

// The field of a --where that matches any field.
constexpr int WHERE_ANY = -1;

// One condition: a field (or WHERE_ANY) and its text in Shift-JIS.
struct WhereCondition {
    int field;
    std::string text;
};

// The conditions of --where (field, text in UTF-8); false when a text has
// a character without a Shift-JIS code.
bool where_prepare(const std::vector<std::pair<int, std::string>>& where, std::vector<WhereCondition>* conditions);
// True when the card meets every condition.
bool where_passes(std::span<const WhereCondition> conditions, const CardRecord& card);
// Narrows the table to the cards that meet every condition; false as
// where_prepare.
bool where_set(Table* table, const std::vector<std::pair<int, std::string>>& where);
// One condition's test on one field's Shift-JIS text.
bool where_holds(int field, std::string_view condition, std::string_view text);
