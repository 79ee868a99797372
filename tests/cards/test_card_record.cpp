// The card record: its layout against the field list, and the bounded field
// helpers on images that lack terminating NULs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cards/card_record.h"

namespace {

// Reads through the bounded copy, so it also works on fields that have no NUL; 64 bytes hold the
// longest text used here, 60 characters and the NUL.
std::string field_text(const CardRecord& r, CardField f) {
    char out[64];
    card_field_copy(out, sizeof out, r, f);
    return out;
}

TEST(CardRecord, LayoutFollowsTheSchema) {
    // Running sum of the lengths: each field must start where the one before it ends, and the
    // final sum must be the record size, so gaps and overlaps both fail.
    int offset = 0;
    for (int k = 0; k < CARD_FIELDS; ++k) {
        EXPECT_EQ(card_layout[k].offset, offset) << k;
        EXPECT_EQ(card_layout[k].length, card_schema[k].length) << k;
        EXPECT_EQ(card_schema[k].type, 'C') << k;
        EXPECT_EQ(card_schema[k].decimals, 0) << k;
        EXPECT_EQ(card_schema[k].name[10], 0) << k;
        offset += card_layout[k].length;
    }
    EXPECT_EQ(offset, CARD_RECORD_SIZE);
    EXPECT_STREQ(card_field_name(CF_COMPANY1), "会社名１");
    EXPECT_STREQ(card_field_name(CF_KANA), "ふりがな");
    EXPECT_STREQ(card_field_name(CF_TEL_MAIN), "電話代表");
    EXPECT_STREQ(card_field_name(CF_ADDRESS1), "住所１");
    EXPECT_STREQ(card_field_name(CF_REMARKS), "備考");
    EXPECT_EQ(card_layout[CF_REMARKS].offset, 452);
    EXPECT_EQ(card_field_max(CF_TIME), 4);
}

TEST(CardRecord, ClearZeroesEverything) {
    CardRecord r;
    // Filled with a non-zero byte first, so that any byte the clearing misses shows up.
    r.bytes.fill('x');
    record_clear(r);
    for (char c : r.bytes) ASSERT_EQ(c, 0);
}

TEST(CardRecord, FieldSetCutsToCapacityAndKeepsTheLastByteZero) {
    CardRecord r;
    r.bytes.fill('x');
    card_field_set(r, CF_POSTCODE, "123456");  // exactly length - 1
    // Compared with an explicit length of 7, because a plain C string comparison would stop at the
    // first NUL and miss what follows it.
    EXPECT_EQ(std::string(card_field(r, CF_POSTCODE), 7), std::string("123456\0", 7));
    card_field_set(r, CF_POSTCODE, "1234567890");
    EXPECT_EQ(std::string(card_field(r, CF_POSTCODE), 7), std::string("123456\0", 7));
    // A shorter text must also wipe the old one: after "123456", setting "12" leaves five NULs and
    // no "3456".
    card_field_set(r, CF_POSTCODE, "12");
    EXPECT_EQ(std::string(card_field(r, CF_POSTCODE), 7), std::string("12\0\0\0\0\0", 7));
    // A null text empties the field.
    card_field_set(r, CF_POSTCODE, nullptr);
    EXPECT_EQ(card_field_size(r, CF_POSTCODE), 0u);
    EXPECT_EQ(r.bytes[card_layout[CF_POSTCODE].offset + 7], 'x');  // the next field is untouched
}

TEST(CardRecord, CopyMovesEachTextAndItsNulOnly) {
    CardRecord from, to;
    record_clear(from);
    card_field_set(from, CF_NAME, "Tanaka");
    // 60 characters fill the 61-byte field up to its NUL.
    card_field_set(from, CF_REMARKS, std::string(60, 'r').c_str());
    to.bytes.fill('y');
    record_copy(to, from);
    EXPECT_EQ(field_text(to, CF_NAME), "Tanaka");
    // "Tanaka" takes bytes 0 to 5 and its NUL byte 6, so byte 7 is the first one the copy must
    // leave alone.
    EXPECT_EQ(card_field(to, CF_NAME)[7], 'y');  // beyond the copied NUL: as it was
    EXPECT_EQ(field_text(to, CF_REMARKS), std::string(60, 'r'));
    // An empty field still copies its NUL, and nothing more.
    EXPECT_EQ(card_field(to, CF_COMPANY1)[0], 0);
    EXPECT_EQ(card_field(to, CF_COMPANY1)[1], 'y');
}

// An image read from a file written by other software: blank-padded fields,
// no NUL anywhere.
CardRecord foreign_image() {
    CardRecord r;
    r.bytes.fill(' ');
    std::memcpy(card_field(r, CF_COMPANY1), "ACME", 4);
    // Covers all 61 bytes of the field, leaving no room for a NUL.
    std::memset(card_field(r, CF_REMARKS), 'z', 61);
    return r;
}

TEST(CardRecord, FieldsWithoutNulAreReadWithinTheirLength) {
    CardRecord r = foreign_image();
    // Without a NUL the padding counts as text: "ACME" and 36 blanks.
    EXPECT_EQ(card_field_size(r, CF_COMPANY1), 40u);
    EXPECT_EQ(field_text(r, CF_REMARKS), std::string(60, 'z'));  // never runs past the image
    char small[5];
    // The smaller of buffer and field sets the limit: 5 bytes give 4 characters and a NUL, and the
    // NUL is not counted in the result.
    EXPECT_EQ(card_field_copy(small, sizeof small, r, CF_REMARKS), 4u);
    EXPECT_STREQ(small, "zzzz");
    CardRecord copy;
    // Starts without a single zero byte, so each NUL found below was written by the copy, though
    // the source has none.
    copy.bytes.fill(1);
    record_copy(copy, r);
    for (int k = 0; k < CARD_FIELDS; ++k) {
        const CardFieldLayout& f = card_layout[k];
        EXPECT_NE(std::memchr(copy.bytes.data() + f.offset, 0, f.length), nullptr) << k;
    }
}

TEST(CardRecord, TerminateTurnsPaddingIntoNuls) {
    CardRecord r = foreign_image();
    // The 11 bytes include blanks and text after the NUL, which must survive unchanged.
    std::memcpy(card_field(r, CF_NAME), "Sato\0  junk", 11);  // a field that has its NUL stays as it is
    record_terminate(r);
    // Trailing blanks are dropped, an all-blank field becomes empty, and a completely full one
    // gives up its last character: 61 z's become 60.
    EXPECT_EQ(std::string(card_field(r, CF_COMPANY1)), "ACME");
    EXPECT_EQ(std::string(card_field(r, CF_COMPANY2)), "");
    EXPECT_EQ(std::string(card_field(r, CF_REMARKS)), std::string(60, 'z'));
    EXPECT_EQ(std::memcmp(card_field(r, CF_NAME), "Sato\0  junk", 11), 0);
    for (int k = 0; k < CARD_FIELDS; ++k) {
        // This field already had a NUL, so it was left alone and its last byte is still a blank.
        if (k == CF_NAME) continue;
        EXPECT_EQ(r.bytes[card_layout[k].offset + card_layout[k].length - 1], 0) << k;
    }
}

}  // namespace
