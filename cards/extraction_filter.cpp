// The extraction filter: it tests the candidate card's stored bytes where
// the engine holds them, without copying the card, and its counter tests a
// run of held cards at once, finding the fields with a condition once per
// run. Uses the card record, the conditions of the application state and
// the engine's filter hooks.
#include "cards/extraction_filter.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "app/app_state.h"
#include "cards/card_record.h"
#include "engine/engine.h"

namespace {

// `condition` (not empty) occurs in the text at `text`, which ends at its
// first NUL or after `room` bytes. Both are at most a field long: a plain
// scan costs less than setting up the library's search, and one pass finds
// the end of the text too.
bool occurs(std::string_view condition, const char* text, size_t room) {
    const size_t m = condition.size();
    for (size_t i = 0; i + m <= room && text[i] != '\0'; ++i) {
        if (text[i] != condition[0]) continue;
        size_t j = 1;
        while (j < m && text[i + j] == condition[j]) ++j;
        if (j == m) return true;
    }
    return false;
}

constexpr uint64_t EACH_BYTE = 0x0101010101010101;
constexpr uint64_t HIGH_BITS = 0x8080808080808080;

// Eight bytes from p, the first in the lowest bits.
uint64_t load_word(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The high bit of every byte of `word` that is 0; of the bytes above the
// lowest such byte, others may be marked too.
uint64_t zero_bytes(uint64_t word) { return (word - EACH_BYTE) & ~word & HIGH_BITS; }

// The condition's bytes (up to its NUL, at most `room` of them) are those
// of the text from place i on, all of them before place `room`.
bool matches_at(const char* condition, const char* text, size_t i, size_t room) {
    for (size_t j = 0; j < room && condition[j] != '\0'; ++j)
        if (i + j >= room || text[i + j] != condition[j]) return false;
    return true;
}

// What `occurs` finds, for a condition stored in field F's place of the
// conditions as the text is in the card image: both end at their first NUL
// or after the field's room. The text is tested eight places at a time for
// the condition's first two bytes, and only the places that may hold it are
// compared, so a card costs a few steps per field and no guesses that go
// wrong. Whole words are read from the image where it has them past the
// field, else from a copy of the field.
template <int F>
bool occurs_in_field(const char* condition, const char* card) {
    constexpr size_t OFFSET = card_layout[F].offset;
    constexpr size_t ROOM = size_t(card_layout[F].length - 1);
    constexpr size_t WORDS = ROOM / 8 + 1;  // up to place ROOM
    const char* text = card + OFFSET;
    std::array<char, WORDS * 8> copy{};
    if constexpr (OFFSET + WORDS * 8 > CARD_RECORD_SIZE) {
        std::memcpy(copy.data(), text, ROOM);
        text = copy.data();
    }
    const uint64_t first = EACH_BYTE * uint8_t(condition[0]);
    const bool one_byte = condition[1] == '\0';
    const uint64_t second = EACH_BYTE * uint8_t(condition[1]);
    uint64_t word = load_word(text);
    for (size_t w = 0; w < WORDS; ++w) {
        const uint64_t next = w + 1 < WORDS ? load_word(text + (w + 1) * 8) : 0;
        uint64_t ends = zero_bytes(word);
        if (w == ROOM / 8) ends |= uint64_t(0x80) << (ROOM % 8 * 8);  // the field's room ends here
        uint64_t may = zero_bytes(word ^ first);
        if (!one_byte) may &= zero_bytes(((word >> 8) | (next << 56)) ^ second);
        may &= (ends & -ends) - 1;  // places before the end of the text
        for (; may != 0; may &= may - 1)
            if (matches_at(condition, text, w * 8 + size_t(__builtin_ctzll(may)) / 8, ROOM)) return true;
        if (ends != 0) return false;
        word = next;
    }
    return false;
}

// Field F of the card image meets its condition (an empty one always).
template <int F>
bool field_meets(const char* card) {
    const char* condition = conditions.bytes.data() + card_layout[F].offset;
    return condition[0] == '\0' || occurs_in_field<F>(condition, card);
}

// The card image `card` (CARD_RECORD_SIZE bytes) meets every condition. The
// fields are tested one after another with their places known, as the
// filter runs on every card and most conditions are empty.
bool meets_conditions(const char* card) {
    return [card]<int... F>(std::integer_sequence<int, F...>) { return (field_meets<F>(card) && ...); }
    (std::make_integer_sequence<int, CARD_FIELDS>{});
}

// The fields' tests, by field.
using FieldTest = bool (*)(const char* condition, const char* card);
constexpr std::array<FieldTest, CARD_FIELDS> field_tests = []<int... F>(std::integer_sequence<int, F...>) {
    return std::array<FieldTest, CARD_FIELDS>{&occurs_in_field<F>...};
}
(std::make_integer_sequence<int, CARD_FIELDS>{});

// The fields whose condition is not empty, found once for many cards, and
// the part of the card image their tests read.
struct ConditionPlan {
    int count = 0;
    std::array<int, CARD_FIELDS> fields{};
    size_t from = 0, length = 0;
};

ConditionPlan plan_conditions() {
    ConditionPlan plan;
    size_t end = 0;
    for (int f = 0; f < CARD_FIELDS; ++f) {
        const CardFieldLayout field = card_layout[size_t(f)];
        if (conditions.bytes[field.offset] == '\0') continue;
        if (plan.count == 0) plan.from = field.offset;
        plan.fields[size_t(plan.count++)] = f;
        end = size_t(field.offset + field.length);
    }
    plan.length = end > plan.from ? end - plan.from : 0;
    return plan;
}

bool meets_plan(const ConditionPlan& plan, const char* card) {
    for (int k = 0; k < plan.count; ++k) {
        const int f = plan.fields[size_t(k)];
        if (!field_tests[size_t(f)](conditions.bytes.data() + card_layout[size_t(f)].offset, card))
            return false;
    }
    return true;
}

}  // namespace

bool condition_holds(std::string_view condition, std::string_view text) {
    return condition.empty() || occurs(condition, text.data(), text.size());
}

int extraction_filter(Table* table) {
    const uint8_t* stored = tbl_peek(table);
    if (stored == nullptr) return 0;
    if (tbl_reclen(table) - 1 >= CARD_RECORD_SIZE)
        return meets_conditions(reinterpret_cast<const char*>(stored));
    CardRecord card;  // a shorter record: the rest of the image is zero
    tbl_read(table, card_bytes(card), sizeof card);
    return meets_conditions(card.bytes.data());
}

int32_t extraction_count(const uint8_t* first, int32_t count, size_t stride) {
    const ConditionPlan plan = plan_conditions();
    const size_t stored = stride - 1;  // the data after each flag byte
    int32_t accepted = 0;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* record = first + size_t(k) * stride;
        const uint8_t* data = record + 1;
        if (k + TBL_PREFETCH_AHEAD < count)  // only the part the tests read, which is less to bring in
            tbl_prefetch(data + size_t(TBL_PREFETCH_AHEAD) * stride + plan.from, plan.length);
        if (stored >= CARD_RECORD_SIZE) {
            accepted += meets_plan(plan, reinterpret_cast<const char*>(data)) ? 1 : 0;
            continue;
        }
        CardRecord card{};  // a shorter record: the rest of the image is zero
        std::memcpy(card.bytes.data(), data, stored);
        accepted += meets_plan(plan, card.bytes.data()) ? 1 : 0;
    }
    return accepted;
}

void extraction_set(Table* table) { tbl_set_counted_filter(table, extraction_filter, extraction_count); }
