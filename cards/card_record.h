// The card record: the 22 fields of one business card, the 513-byte image
// in which every screen, the list and the exchange code pass a card around,
// the rules a field's text must keep (the entry form's checks, shared with
// the batch tool), and the names of the card file with its four indexes.
//
// The image is the card table's record without its deletion byte: the fields
// back to back in file order, each a NUL-terminated Shift-JIS text of at most
// its field length - 1 bytes, the rest of the field 0. Cards read from a file
// written by other software may hold blank-padded fields without a NUL; the
// helpers here bound every field access by the field length, and
// record_terminate() makes such an image safe for C-string use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine.h"

enum CardField : int {
    CF_COMPANY1 = 0,  // "会社名１"
    CF_COMPANY2,      // "会社名２"
    CF_SHORT_NAME,    // "略称名"
    CF_DEPARTMENT,    // "部署名"
    CF_POSITION,      // "役職"
    CF_WORK,          // "職種" line of work
    CF_NAME,          // "氏名"
    CF_KANA,          // "ふりがな" reading of the name
    CF_POSTCODE,      // "郵便番号"
    CF_ADDRESS1,      // "住所１"
    CF_ADDRESS2,      // "住所２"
    CF_TEL_MAIN,      // "電話代表"
    CF_TEL_PAGER,     // "電話ＰＢ"
    CF_TEL_CAR,       // "電話車", shown as the extension
    CF_TEL_OTHER,     // "電話他１"
    CF_TEL_PERSONAL,  // "電話他２"
    CF_FAX,           // "ＦＡＸ"
    CF_DATE,          // "交換日付" date of the exchange, digits
    CF_TIME,          // "交換時間" time of the exchange, digits
    CF_PLACE,         // "交換場所"
    CF_OCCASION,      // "交換内容"
    CF_REMARKS,       // "備考"
};

constexpr int CARD_FIELDS = 22;
constexpr int CARD_RECORD_SIZE = 513;

struct CardFieldLayout {
    uint16_t offset;  // in the image
    uint8_t length;   // field length; at most length - 1 bytes of text
};

constexpr std::array<CardFieldLayout, CARD_FIELDS> card_layout = {{
    {0, 41},   {41, 41},  {82, 6},   {88, 11},  {99, 21},  {120, 19}, {139, 21}, {160, 31},
    {191, 7},  {198, 41}, {239, 41}, {280, 16}, {296, 16}, {312, 16}, {328, 16}, {344, 16},
    {360, 16}, {376, 9},  {385, 5},  {390, 21}, {411, 41}, {452, 61},
}};

static_assert(card_layout[CARD_FIELDS - 1].offset + card_layout[CARD_FIELDS - 1].length == CARD_RECORD_SIZE);

struct CardRecord {
    std::array<char, CARD_RECORD_SIZE> bytes;
};
static_assert(sizeof(CardRecord) == CARD_RECORD_SIZE);

// The field list the card table is created from (names, type C, lengths).
extern const std::array<FieldSpec, CARD_FIELDS> card_schema;

// The card file: the table and its four indexes in the current directory.
constexpr const char* CARD_TABLE_FILE = "VOSK.DBF";
constexpr int CARD_INDEXES = 4;

// One card index: its file and its key expression, the name of the one
// field it orders by.
struct CardIndex {
    const char* file;
    const char* key;
};
// By SortOrder: name (the reading), telephone, company, address.
extern const std::array<CardIndex, CARD_INDEXES> card_indexes;

// True when path names the card table or one of its indexes (the same file,
// by whatever name): writing there would destroy the card file.
bool is_card_file(std::string_view path);

constexpr int card_field_length(CardField f) { return card_layout[f].length; }
// Longest text a field holds.
constexpr int card_field_max(CardField f) { return card_layout[f].length - 1; }
// The field's Shift-JIS name as stored in the table file.
inline const char* card_field_name(CardField f) { return card_schema[f].name; }

inline char* card_field(CardRecord& record, CardField f) {
    return record.bytes.data() + card_layout[f].offset;
}
inline const char* card_field(const CardRecord& record, CardField f) {
    return record.bytes.data() + card_layout[f].offset;
}
// The image as the engine moves it (tbl_read, tbl_append, tbl_update).
inline uint8_t* card_bytes(CardRecord& record) { return reinterpret_cast<uint8_t*>(record.bytes.data()); }
inline const uint8_t* card_bytes(const CardRecord& record) {
    return reinterpret_cast<const uint8_t*>(record.bytes.data());
}

// Length of field f's text: up to its NUL, never beyond length - 1 bytes.
size_t card_field_size(const CardRecord& record, CardField f);
// Field f's text as a view of those bytes.
inline std::string_view card_field_text(const CardRecord& record, CardField f) {
    return {card_field(record, f), card_field_size(record, f)};
}

// All 513 bytes 0.
void record_clear(CardRecord& record);
// Each field's text and its NUL to the same field of `to`; the bytes of a
// target field after the copied NUL keep what they held.
void record_copy(CardRecord& to, const CardRecord& from);

// Copies field f's text (card_field_size bytes) to out and ends it with a
// NUL, within out_size; returns the bytes copied.
size_t card_field_copy(char* out, size_t out_size, const CardRecord& record, CardField f);
// Stores text (cut to the field's capacity on a character boundary) into
// field f, zero-filling the rest of the field.
void card_field_set(CardRecord& record, CardField f, const char* text);

// Ends every field within its length. A field without a NUL, as other
// software writes them, had its trailing blanks as padding: they become 0,
// and so does its last byte.
void record_terminate(CardRecord& record);

// ---------------------------------------------------------------------------
// Field rules: the checks run when a field's text is confirmed

// 1 when every byte is allowed (an empty text always passes; a double-byte
// character never does).
int check_phone(const char* text);     // "0"-"9", "(", ")", "-"
int check_postcode(const char* text);  // "0"-"9", "-"
int check_digits(const char* text);    // "0"-"9"

// The "入力エラー" message for a text refused in field f, nullptr when the
// field takes any text or the text passes.
const char* field_check_message(int f, const char* text);

// Replaces trailing spaces (20h) by NULs, back to the first other byte.
void trim_spaces(char* text);
// text without the spaces at its end when field f refuses a blank (the
// numbers, postcode, date and time): the blanks another xBase program pads
// its fields with would fail the check. Other fields keep their bytes.
std::string_view field_unpadded(int f, std::string_view text);

// Length of the longest start of Shift-JIS text within max bytes that does
// not end in the middle of a double-byte character (a lead byte that ends
// the text is a character of its own): where a cut at a byte count goes.
size_t card_text_cut(std::string_view text, size_t max);

// Runs the check of field f on text: a refused text is not stored and its
// message returned. Otherwise copies at most the field's text length of bytes
// of text into field f (cut on a character boundary), fills the rest of the
// text length with NULs (the field's last byte is not touched) and returns
// nullptr.
const char* card_field_store(CardRecord& record, CardField f, const char* text);
