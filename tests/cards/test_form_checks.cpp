// The field rules of the card record as the entry form uses them: the text
// checks by field, their messages, trim_spaces and the checked store; and
// the form's layout against the field lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cards/card_form.h"
#include "cards/card_record.h"

namespace {

// A text is refused when field_check_message returns a message, and accepted when it returns null.
struct CheckCase {
    int field;
    const char* text;
    bool refused;
};

const char* const PHONE_MESSAGE = "TEL,FAX番号に使えるのは0～9の半角数字と()-だけです。";
const char* const POSTCODE_MESSAGE = "郵便番号に使えるのは0～9の半角数字と-だけです。";
const char* const DIGITS_MESSAGE = "交換日付・時間に使えるのは0～9の半角数字だけです。";

// Fields 11 to 16 take digits, parentheses and hyphens, field 8 digits and hyphens, 17 and 18
// digits alone; the other fields listed take any text. Empty text passes everywhere, and
// full-width digits are refused in the checked fields because their bytes are not ASCII digits.
TEST(FormChecks, EachFieldAcceptsOnlyItsBytes) {
    const CheckCase cases[] = {
        {11, "03(1234)5678", false},
        {11, "03-1234-5678", false},
        {11, "", false},
        {11, "03 1234", true},
        {11, "03+1234", true},
        {11, "０３", true},
        {12, "abc", true},
        {13, "0.1", true},
        {14, "090", false},
        {15, "x", true},
        {16, "06-1111", false},
        {16, "06/1111", true},
        {8, "123-45", false},
        {8, "", false},
        {8, "１２３", true},
        {8, "(12)", true},
        {8, "12 3", true},
        {17, "19940401", false},
        {17, "1994-04", true},
        {17, "", false},
        {18, "1230", false},
        {18, "12:3", true},
        {18, "１２", true},
        {0, "03 abc ｱｲ 会社", false},
        {6, "(-)", false},
        {21, "!!", false},
        {10, "１２３", false},
        {19, "x-y", false},
        {7, "ｶﾅ", false},
    };
    for (const CheckCase& c : cases) {
        const char* message = field_check_message(c.field, c.text);
        EXPECT_EQ(message != nullptr, c.refused) << "field " << c.field << " text " << c.text;
    }
}

// The letter "a" fails all three checks, so each checked field must answer with its own message.
TEST(FormChecks, MessagesNameTheirFields) {
    for (int f = 11; f <= 16; ++f) EXPECT_STREQ(field_check_message(f, "a"), PHONE_MESSAGE);
    EXPECT_STREQ(field_check_message(8, "a"), POSTCODE_MESSAGE);
    EXPECT_STREQ(field_check_message(17, "a"), DIGITS_MESSAGE);
    EXPECT_STREQ(field_check_message(18, "a"), DIGITS_MESSAGE);
}

// These return 1 for acceptable text, the opposite sense of the refused flag above. A hyphen
// passes for a postcode but not for digits.
TEST(FormChecks, CheckFunctionsAlone) {
    EXPECT_EQ(check_phone("(03)-12"), 1);
    EXPECT_EQ(check_phone("0 3"), 0);
    EXPECT_EQ(check_postcode("123-4567"), 1);
    EXPECT_EQ(check_postcode("(1)"), 0);
    EXPECT_EQ(check_digits("0123456789"), 1);
    EXPECT_EQ(check_digits("-"), 0);
}

TEST(FormChecks, TrimSpacesClearsOnlyTrailingSpaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The last case ends in a full-width space and then an ASCII one: just the ASCII space goes.
    const Case cases[] = {{"abc   ", "abc"}, {"  a b  ", "  a b"}, {"    ", ""},
                          {"", ""},          {"x", "x"},           {"会社　 ", "会社　"}};
    for (const Case& c : cases) {
        char buf[32] = {};
        std::strcpy(buf, c.in);
        const size_t len = std::strlen(c.in);
        trim_spaces(buf);
        EXPECT_STREQ(buf, c.out);
        // The bytes of all dropped spaces must become NUL, not just the first. For "abc   " these
        // are bytes 3, 4 and 5.
        for (size_t i = std::strlen(c.out); i < len; ++i) EXPECT_EQ(buf[i], '\0') << c.in;
    }
}

TEST(FormChecks, StoreChecksThenFillsTheTextLengthOnly) {
    CardRecord card;
    card.bytes.fill('x');
    // Refused: the message, and the field as it was.
    EXPECT_STREQ(card_field_store(card, CF_TEL_MAIN, "03 1234"), PHONE_MESSAGE);
    EXPECT_EQ(std::string(card_field(card, CF_TEL_MAIN), 16), std::string(16, 'x'));
    // Taken: the text, NULs to the text length, the field's last byte and
    // the next field untouched; a longer text is cut to the text length.
    EXPECT_EQ(card_field_store(card, CF_POSTCODE, "12-3"), nullptr);
    EXPECT_EQ(std::string(card_field(card, CF_POSTCODE), 8), std::string("12-3\0\0xx", 8));
    EXPECT_EQ(card_field_store(card, CF_DATE, "1994040112"), nullptr);
    EXPECT_EQ(std::string(card_field(card, CF_DATE), 9), "19940401x");
}

TEST(FormChecks, LayoutMatchesTheFieldLengths) {
    // Indexed by field number. Entries 3, 4 and 5 are the same 10, 20 and 18 bytes to which the
    // input assist cuts its entries.
    const int lengths[FORM_FIELDS] = {40, 40, 5,  10, 20, 18, 20, 30, 6,  40, 40,
                                      15, 15, 15, 15, 15, 15, 8,  4,  20, 40, 60};
    for (int f = 0; f < FORM_FIELDS; ++f) {
        EXPECT_EQ(form_layout[f].length, lengths[f]) << f;
        EXPECT_EQ(form_layout[f].flags, 0x181);
        // Each field starts right of its label area.
        EXPECT_EQ(form_areas[f].row, form_layout[f].row);
        EXPECT_EQ(form_areas[f].col + form_areas[f].width, form_layout[f].col) << f;
    }
    // The areas have one entry more than there are fields; its zero width marks the end.
    EXPECT_EQ(form_areas[FORM_FIELDS].width, 0);
}

}  // namespace
