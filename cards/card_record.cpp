// The card record: its field list for the table file, the helpers that
// clear, copy and read the fields of a 513-byte card image, every one of
// them bounded by the field's length, and the field rules. Uses:
// card_record.h, engine.h, and the standard library's file names.
#include "cards/card_record.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

// The names are the Shift-JIS bytes of the file format, spelled out so that
// they do not depend on the compiler's character set.
const std::array<FieldSpec, CARD_FIELDS> card_schema = {{
    {"\x89\xEF\x8E\xD0\x96\xBC\x82\x50", 'C', 41, 0},  // 会社名１
    {"\x89\xEF\x8E\xD0\x96\xBC\x82\x51", 'C', 41, 0},  // 会社名２
    {"\x97\xAA\x8F\xCC\x96\xBC", 'C', 6, 0},           // 略称名
    {"\x95\x94\x8F\x90\x96\xBC", 'C', 11, 0},          // 部署名
    {"\x96\xF0\x90\x45", 'C', 21, 0},                  // 役職
    {"\x90\x45\x8E\xED", 'C', 19, 0},                  // 職種
    {"\x8E\x81\x96\xBC", 'C', 21, 0},                  // 氏名
    {"\x82\xD3\x82\xE8\x82\xAA\x82\xC8", 'C', 31, 0},  // ふりがな
    {"\x97\x58\x95\xD6\x94\xD4\x8D\x86", 'C', 7, 0},   // 郵便番号
    {"\x8F\x5A\x8F\x8A\x82\x50", 'C', 41, 0},          // 住所１
    {"\x8F\x5A\x8F\x8A\x82\x51", 'C', 41, 0},          // 住所２
    {"\x93\x64\x98\x62\x91\xE3\x95\x5C", 'C', 16, 0},  // 電話代表
    {"\x93\x64\x98\x62\x82\x6F\x82\x61", 'C', 16, 0},  // 電話ＰＢ
    {"\x93\x64\x98\x62\x8E\xD4", 'C', 16, 0},          // 電話車
    {"\x93\x64\x98\x62\x91\xBC\x82\x50", 'C', 16, 0},  // 電話他１
    {"\x93\x64\x98\x62\x91\xBC\x82\x51", 'C', 16, 0},  // 電話他２
    {"\x82\x65\x82\x60\x82\x77", 'C', 16, 0},          // ＦＡＸ
    {"\x8C\xF0\x8A\xB7\x93\xFA\x95\x74", 'C', 9, 0},   // 交換日付
    {"\x8C\xF0\x8A\xB7\x8E\x9E\x8A\xD4", 'C', 5, 0},   // 交換時間
    {"\x8C\xF0\x8A\xB7\x8F\xEA\x8F\x8A", 'C', 21, 0},  // 交換場所
    {"\x8C\xF0\x8A\xB7\x93\xE0\x97\x65", 'C', 41, 0},  // 交換内容
    {"\x94\xF5\x8D\x6C", 'C', 61, 0},                  // 備考
}};

// The keys are read out of card_schema while this table is initialised, so card_schema has to stay
// defined above it in this same file.
const std::array<CardIndex, CARD_INDEXES> card_indexes = {{
    {"VOSK_NAM.NDX", card_schema[CF_KANA].name},
    {"VOSK_TEL.NDX", card_schema[CF_TEL_MAIN].name},
    {"VOSK_CO.NDX", card_schema[CF_COMPANY1].name},
    {"VOSK_ADR.NDX", card_schema[CF_ADDRESS1].name},
}};

bool is_card_file(std::string_view path) {
    std::error_code error;
    // The files themselves are compared, not the spelling of their paths. A failed lookup sets
    // error and gives false instead of throwing, so the search simply goes on with the next name.
    if (std::filesystem::equivalent(path, CARD_TABLE_FILE, error)) return true;
    for (const CardIndex& index : card_indexes)
        if (std::filesystem::equivalent(path, index.file, error)) return true;
    return false;
}

// The last byte of a field is never looked at: a 7-byte postcode field filled without a NUL gives
// 6.
size_t card_field_size(const CardRecord& record, CardField f) {
    return strnlen(card_field(record, f), size_t(card_field_max(f)));
}

void record_clear(CardRecord& record) {
    for (int f = 0; f < CARD_FIELDS; ++f)
        std::memset(card_field(record, CardField(f)), 0, size_t(card_field_length(CardField(f))));
}

void record_copy(CardRecord& to, const CardRecord& from) {
    for (int f = 0; f < CARD_FIELDS; ++f) {
        size_t n = card_field_size(from, CardField(f));
        char* target = card_field(to, CardField(f));
        // memmove allows to and from to be the same record. n is at most length - 1, so the NUL
        // written next stays inside the field.
        std::memmove(target, card_field(from, CardField(f)), n);
        target[n] = '\0';
    }
}

size_t card_field_copy(char* out, size_t out_size, const CardRecord& record, CardField f) {
    // Without this test out_size - 1 would wrap round, and there is no room for the NUL either.
    if (out_size == 0) return 0;
    size_t n = std::min(card_field_size(record, f), out_size - 1);
    std::memcpy(out, card_field(record, f), n);
    out[n] = '\0';
    return n;
}

void card_field_set(CardRecord& record, CardField f, const char* text) {
    char* field = card_field(record, f);
    const size_t room = size_t(card_field_max(f));
    // One byte more than fits is examined, so that card_text_cut can tell a whole character from
    // half of one. With room 5 and three double-byte characters it sees 6 bytes and returns 4;
    // shown only 5, it would take the last lead byte for a character of its own and return 5.
    size_t n = text == nullptr ? 0 : card_text_cut(std::string_view(text, strnlen(text, room + 1)), room);
    // text may lie in the field itself, hence memmove, and the zero fill only after it. A null
    // text has n = 0 and just empties the field.
    if (n > 0) std::memmove(field, text, n);
    std::memset(field + n, 0, size_t(card_field_length(f)) - n);
}

void record_terminate(CardRecord& record) {
    for (int f = 0; f < CARD_FIELDS; ++f) {
        char* field = card_field(record, CardField(f));
        size_t length = size_t(card_field_length(CardField(f)));
        // One NUL anywhere marks the field as terminated, and it is then left alone, blanks
        // included.
        if (field[length - 1] == '\0' || std::memchr(field, '\0', length) != nullptr) continue;
        size_t n = length;
        while (n > 0 && field[n - 1] == ' ') --n;
        // Only a field without a trailing blank is shortened here. In a 7-byte field, "12345" and
        // two blanks keep 5 characters, while "123-456" becomes "123-45".
        n = std::min(n, length - 1);
        std::memset(field + n, 0, length - n);
    }
}

namespace {

// True when every byte of text is one that allowed accepts.
template <typename Allowed>
int only_bytes(const char* text, Allowed allowed) {
    for (const char* p = text; *p != '\0'; ++p)
        if (!allowed(*p)) return 0;
    return 1;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int check_phone(const char* text) {
    return only_bytes(text, [](char c) { return digit(c) || c == '(' || c == ')' || c == '-'; });
}
int check_postcode(const char* text) {
    return only_bytes(text, [](char c) { return digit(c) || c == '-'; });
}
int check_digits(const char* text) { return only_bytes(text, digit); }

const char* field_check_message(int f, const char* text) {
    // Relies on the telephone fields and the fax standing together in CardField; a field inserted
    // between them would get this check too.
    if (f >= CF_TEL_MAIN && f <= CF_FAX) {
        return check_phone(text) ? nullptr : "TEL,FAX番号に使えるのは0～9の半角数字と()-だけです。";
    }
    if (f == CF_POSTCODE) {
        return check_postcode(text) ? nullptr : "郵便番号に使えるのは0～9の半角数字と-だけです。";
    }
    if (f == CF_DATE || f == CF_TIME) {
        return check_digits(text) ? nullptr : "交換日付・時間に使えるのは0～9の半角数字だけです。";
    }
    return nullptr;
}

void trim_spaces(char* text) {
    for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
}

std::string_view field_unpadded(int f, std::string_view text) {
    // A single blank is put through the field's own check, so a field given a new rule there is
    // covered here without a second list.
    if (field_check_message(f, " ") == nullptr) return text;  // a field that takes blanks keeps them
    const size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The scan has to start at the beginning, because the second byte of a character can have a lead
// byte's value. Bytes A0h to DFh count as single characters.
size_t card_text_cut(std::string_view text, size_t max) {
    auto lead = [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    size_t n = 0;
    while (n < text.size()) {
        const size_t step = lead(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
        if (n + step > max) break;
        n += step;
    }
    return n;
}

const char* card_field_store(CardRecord& record, CardField f, const char* text) {
    // The whole text is checked before the cut, so a forbidden character beyond the field's
    // capacity refuses it as well, and the record stays unchanged. text must not be null.
    if (const char* message = field_check_message(f, text)) return message;
    const size_t room = static_cast<size_t>(card_field_max(f));
    const size_t n = card_text_cut(std::string_view(text, strnlen(text, room + 1)), room);
    char* field = card_field(record, f);
    std::memcpy(field, text, n);
    // The fill stops before the field's last byte. A text of full length therefore ends in a NUL
    // only if that byte was 0 already, as record_clear or record_terminate leaves it.
    std::memset(field + n, 0, room - n);
    return nullptr;
}
