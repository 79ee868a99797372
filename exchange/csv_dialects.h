// The CSV files other address books write, as one table: per exporter the
// names of its header row's columns and what each gives a card (a field, a
// part of the name, of an address or of a number, or a property the card
// store keeps). A file is taken as the dialect whose names its header
// matches most; a numbered column ("E-mail 2 - Value", "Business Phone 2")
// is looked up with its number as '#'.
//
// Uses nothing but the card record's field numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What a column gives a card.
enum ColumnUse : uint8_t {
    CU_IGNORE,          // known to the exporter, nothing a card keeps (Outlook's "Priority")
    CU_FIELD,           // into field `a` as it stands
    CU_FAMILY,          // name parts: 氏名 family name first, the whole N kept
    CU_GIVEN,
    CU_MIDDLE,
    CU_PREFIX,
    CU_SUFFIX,
    CU_DISPLAY,         // the formatted name, 氏名 when there are no parts
    CU_FAMILY_READING,  // readings: ふりがな family first
    CU_GIVEN_READING,
    CU_READING,         // the whole reading
    CU_PHONE,           // a number of kind `a` (PhoneKind)
    CU_PHONE_TYPE,      // the kind of the group's numbers, as words ("Mobile", "Work Fax")
    CU_EMAIL,           // an address where `a` (Where)
    CU_EMAIL_TYPE,
    CU_URL,
    CU_URL_TYPE,
    CU_ADDRESS,         // part `b` (AddressPart) of the address where `a`
    CU_ADDRESS_TYPE,
    CU_EXCHANGE_DATE,   // 交換日付, from a date in any common form
    CU_BIRTHDAY,        // a whole date
    CU_BIRTH_PART,      // year, month or day (`a` 0, 1, 2) of the birthday
    CU_PROPERTY,        // kept whole as `property` (a vCard 4.0 name and parameters)
    CU_LIST,            // kept as `property`, its " ::: " separated items as a list
};

enum PhoneKind : uint8_t { PH_WORK, PH_MAIN, PH_CELL, PH_PAGER, PH_FAX, PH_HOME_FAX, PH_HOME, PH_CAR, PH_OTHER, PH_TYPED };
enum Where : uint8_t { W_WORK, W_HOME, W_OTHER, W_NONE, W_TYPED };
enum AddressPart : uint8_t { AP_POBOX, AP_EXT, AP_STREET, AP_LOCALITY, AP_REGION, AP_CODE, AP_COUNTRY, AP_FORMATTED };
constexpr int ADDRESS_PARTS = 7;  // the ADR components; the formatted text beside them

struct DialectColumn {
    std::u8string_view name;  // as the exporter writes it, '#' for a number
    ColumnUse use;
    uint8_t a = 0;
    uint8_t b = 0;
    std::string_view property = {};
};

struct Dialect {
    const char* name;  // for the report ("Outlook (English)")
    std::span<const DialectColumn> columns;
    bool outlook_defaults;  // "0/0/00", "指定なし", "Unspecified" stand for nothing
};

std::span<const Dialect> csv_dialects();

// The column of dialect d with this header name (its ASCII digits as '#',
// their number in *group, else 0); null when none. Case and blanks around
// the name do not count.
const DialectColumn* dialect_column(const Dialect& d, std::string_view name, int* group);

// True when value is one of the dialect's stand-ins for an empty value.
bool dialect_empty(const Dialect& d, std::string_view value);
