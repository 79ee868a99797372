// The batch tool's --where filter (see batch_where.h). Uses the card record,
// the extraction's substring test, the text conversions and the engine's
// filter hook.
#include "tools/orneka-cards/batch_where.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cards/card_record.h"
#include "cards/extraction_filter.h"
#include "engine/engine.h"
#include "exchange/text_codec.h"

namespace {

std::vector<WhereCondition> active;

bool number_field(int f) { return f >= CF_TEL_MAIN && f <= CF_FAX; }

std::string digits(std::string_view text) {
    std::string only;
    for (char c : text)
        if (c >= '0' && c <= '9') only += c;
    return only;
}

bool holds_anywhere(std::string_view condition, const CardRecord& card) {
    for (int f = 0; f < CARD_FIELDS; ++f)
        if (where_holds(f, condition, card_field_text(card, CardField(f)))) return true;
    return false;
}

int where_filter(Table* table) {
    const uint8_t* stored = tbl_peek(table);
    if (stored == nullptr) return 0;
    CardRecord card{};  // a shorter record: the rest of the image is zero
    std::memcpy(card.bytes.data(), stored, std::min(size_t(tbl_reclen(table) - 1), card.bytes.size()));
    record_terminate(card);
    return where_passes(active, card) ? 1 : 0;
}

}  // namespace

bool where_holds(int field, std::string_view condition, std::string_view text) {
    if (condition_holds(condition, text)) return true;
    if (!number_field(field)) return false;
    // A number matches by its digits when the condition has digits only
    // between its separators.
    const std::string wanted = digits(condition);
    return !wanted.empty() && digits(text).find(wanted) != std::string::npos;
}

bool where_prepare(const std::vector<std::pair<int, std::string>>& where, std::vector<WhereCondition>* conditions) {
    conditions->clear();
    for (const auto& [f, text] : where) {
        std::string sjis;
        if (!utf8_to_sjis(text, sjis)) return false;
        conditions->push_back({f, std::move(sjis)});
    }
    return true;
}

bool where_passes(std::span<const WhereCondition> conditions, const CardRecord& card) {
    for (const WhereCondition& c : conditions) {
        const bool holds = c.field == WHERE_ANY ? holds_anywhere(c.text, card)
                                                : where_holds(c.field, c.text, card_field_text(card, CardField(c.field)));
        if (!holds) return false;
    }
    return true;
}

bool where_set(Table* table, const std::vector<std::pair<int, std::string>>& where) {
    if (!where_prepare(where, &active)) return false;
    if (!active.empty()) tbl_set_peek_filter(table, where_filter);
    return true;
}
