// The exporters' CSV columns (see csv_dialects.h). Uses the card record's
// field numbers.
#include "exchange/csv_dialects.h"

#include "cards/card_record.h"

namespace {

// Maps the column headers of other address books' CSV exports to what each column means on a card.
// Each table pairs a header name with a use and, where the use needs them, a field, place, number
// kind, address part or vCard property; a "#" in a name stands for a number. csv_dialects hands
// out the tables, dialect_column finds the entry for one header cell, and dialect_empty tells
// which cell values count as blank. The card builder then acts on the entry and group number found
// here, without seeing the header name. The tables are constant, so calls share no changing state.
constexpr uint8_t F(CardField f) { return uint8_t(f); }

// Google Contacts' own CSV, as it was ("Given Name", "Phone 1 - Type") and
// as it is ("First Name", "Phone 1 - Label"); values of one kind in one
// cell are separated by " ::: ".
constexpr DialectColumn GOOGLE[] = {
    {u8"Name", CU_DISPLAY},
    {u8"Given Name", CU_GIVEN},
    {u8"Additional Name", CU_MIDDLE},
    {u8"Family Name", CU_FAMILY},
    {u8"First Name", CU_GIVEN},
    {u8"Middle Name", CU_MIDDLE},
    {u8"Last Name", CU_FAMILY},
    {u8"Yomi Name", CU_READING},
    {u8"Given Name Yomi", CU_GIVEN_READING},
    {u8"Family Name Yomi", CU_FAMILY_READING},
    {u8"Additional Name Yomi", CU_IGNORE},
    {u8"Phonetic First Name", CU_GIVEN_READING},
    {u8"Phonetic Last Name", CU_FAMILY_READING},
    {u8"Phonetic Middle Name", CU_IGNORE},
    {u8"Name Prefix", CU_PREFIX},
    {u8"Name Suffix", CU_SUFFIX},
    {u8"Initials", CU_IGNORE},
    {u8"Nickname", CU_PROPERTY, 0, 0, "NICKNAME"},
    {u8"Short Name", CU_PROPERTY, 0, 0, "NICKNAME"},
    {u8"Maiden Name", CU_IGNORE},
    {u8"File As", CU_IGNORE},
    {u8"Birthday", CU_BIRTHDAY},
    {u8"Gender", CU_PROPERTY, 0, 0, "GENDER"},
    {u8"Location", CU_IGNORE},
    {u8"Billing Information", CU_IGNORE},
    {u8"Directory Server", CU_IGNORE},
    {u8"Mileage", CU_IGNORE},
    {u8"Occupation", CU_FIELD, F(CF_WORK)},
    {u8"Hobby", CU_IGNORE},
    {u8"Sensitivity", CU_IGNORE},
    {u8"Priority", CU_IGNORE},
    {u8"Subject", CU_IGNORE},
    {u8"Notes", CU_FIELD, F(CF_REMARKS)},
    {u8"Language", CU_IGNORE},
    {u8"Photo", CU_PROPERTY, 0, 0, "PHOTO"},
    {u8"Group Membership", CU_LIST, 0, 0, "CATEGORIES"},
    {u8"Labels", CU_LIST, 0, 0, "CATEGORIES"},
    {u8"E-mail # - Type", CU_EMAIL_TYPE},
    {u8"E-mail # - Label", CU_EMAIL_TYPE},
    {u8"E-mail # - Value", CU_EMAIL, W_TYPED},
    {u8"Phone # - Type", CU_PHONE_TYPE},
    {u8"Phone # - Label", CU_PHONE_TYPE},
    {u8"Phone # - Value", CU_PHONE, PH_TYPED},
    {u8"Address # - Type", CU_ADDRESS_TYPE},
    {u8"Address # - Label", CU_ADDRESS_TYPE},
    {u8"Address # - Formatted", CU_ADDRESS, W_TYPED, AP_FORMATTED},
    {u8"Address # - Street", CU_ADDRESS, W_TYPED, AP_STREET},
    {u8"Address # - City", CU_ADDRESS, W_TYPED, AP_LOCALITY},
    {u8"Address # - PO Box", CU_ADDRESS, W_TYPED, AP_POBOX},
    {u8"Address # - Region", CU_ADDRESS, W_TYPED, AP_REGION},
    {u8"Address # - Postal Code", CU_ADDRESS, W_TYPED, AP_CODE},
    {u8"Address # - Country", CU_ADDRESS, W_TYPED, AP_COUNTRY},
    {u8"Address # - Extended Address", CU_ADDRESS, W_TYPED, AP_EXT},
    {u8"Organization # - Type", CU_IGNORE},
    {u8"Organization # - Label", CU_IGNORE},
    {u8"Organization # - Name", CU_FIELD, F(CF_COMPANY1)},
    {u8"Organization # - Yomi Name", CU_PROPERTY, 0, 0, "X-PHONETIC-ORG"},
    {u8"Organization # - Phonetic Name", CU_PROPERTY, 0, 0, "X-PHONETIC-ORG"},
    {u8"Organization # - Title", CU_FIELD, F(CF_POSITION)},
    {u8"Organization # - Department", CU_FIELD, F(CF_DEPARTMENT)},
    {u8"Organization # - Job Description", CU_FIELD, F(CF_WORK)},
    {u8"Organization # - Symbol", CU_IGNORE},
    {u8"Organization # - Location", CU_IGNORE},
    {u8"Organization Name", CU_FIELD, F(CF_COMPANY1)},
    {u8"Organization Title", CU_FIELD, F(CF_POSITION)},
    {u8"Organization Department", CU_FIELD, F(CF_DEPARTMENT)},
    {u8"Organization Phonetic Name", CU_PROPERTY, 0, 0, "X-PHONETIC-ORG"},
    {u8"Website # - Type", CU_URL_TYPE},
    {u8"Website # - Label", CU_URL_TYPE},
    {u8"Website # - Value", CU_URL, W_TYPED},
    {u8"Event # - Type", CU_IGNORE},
    {u8"Event # - Label", CU_IGNORE},
    {u8"Event # - Value", CU_PROPERTY, 0, 0, "ANNIVERSARY"},
    {u8"Relation # - Type", CU_IGNORE},
    {u8"Relation # - Label", CU_IGNORE},
    {u8"Relation # - Value", CU_PROPERTY, 0, 0, "RELATED;VALUE=text"},
    {u8"IM # - Type", CU_IGNORE},
    {u8"IM # - Label", CU_IGNORE},
    {u8"IM # - Service", CU_IGNORE},
    {u8"IM # - Value", CU_PROPERTY, 0, 0, "IMPP"},
    {u8"Custom Field # - Type", CU_IGNORE},
    {u8"Custom Field # - Label", CU_IGNORE},
    {u8"Custom Field # - Value", CU_PROPERTY, 0, 0, "NOTE"},
};

// Outlook in English, and Google's "Outlook CSV" export, which adds the
// Yomi columns.
constexpr DialectColumn OUTLOOK[] = {
    {u8"Title", CU_PREFIX},
    {u8"First Name", CU_GIVEN},
    {u8"Middle Name", CU_MIDDLE},
    {u8"Last Name", CU_FAMILY},
    {u8"Suffix", CU_SUFFIX},
    {u8"Nickname", CU_PROPERTY, 0, 0, "NICKNAME"},
    {u8"Given Yomi", CU_GIVEN_READING},
    {u8"Surname Yomi", CU_FAMILY_READING},
    {u8"Yomi First Name", CU_GIVEN_READING},
    {u8"Yomi Last Name", CU_FAMILY_READING},
    {u8"Company", CU_FIELD, F(CF_COMPANY1)},
    {u8"Company Yomi", CU_PROPERTY, 0, 0, "X-PHONETIC-ORG"},
    {u8"Yomi Company", CU_PROPERTY, 0, 0, "X-PHONETIC-ORG"},
    {u8"Department", CU_FIELD, F(CF_DEPARTMENT)},
    {u8"Job Title", CU_FIELD, F(CF_POSITION)},
    {u8"Profession", CU_FIELD, F(CF_WORK)},
    {u8"Business Street", CU_ADDRESS, W_WORK, AP_STREET},
    {u8"Business Street #", CU_ADDRESS, W_WORK, AP_EXT},
    {u8"Business City", CU_ADDRESS, W_WORK, AP_LOCALITY},
    {u8"Business State", CU_ADDRESS, W_WORK, AP_REGION},
    {u8"Business Postal Code", CU_ADDRESS, W_WORK, AP_CODE},
    {u8"Business Country/Region", CU_ADDRESS, W_WORK, AP_COUNTRY},
    {u8"Business Country", CU_ADDRESS, W_WORK, AP_COUNTRY},
    {u8"Business Address PO Box", CU_ADDRESS, W_WORK, AP_POBOX},
    {u8"Home Street", CU_ADDRESS, W_HOME, AP_STREET},
    {u8"Home Street #", CU_ADDRESS, W_HOME, AP_EXT},
    {u8"Home City", CU_ADDRESS, W_HOME, AP_LOCALITY},
    {u8"Home State", CU_ADDRESS, W_HOME, AP_REGION},
    {u8"Home Postal Code", CU_ADDRESS, W_HOME, AP_CODE},
    {u8"Home Country/Region", CU_ADDRESS, W_HOME, AP_COUNTRY},
    {u8"Home Country", CU_ADDRESS, W_HOME, AP_COUNTRY},
    {u8"Home Address PO Box", CU_ADDRESS, W_HOME, AP_POBOX},
    {u8"Other Street", CU_ADDRESS, W_OTHER, AP_STREET},
    {u8"Other Street #", CU_ADDRESS, W_OTHER, AP_EXT},
    {u8"Other City", CU_ADDRESS, W_OTHER, AP_LOCALITY},
    {u8"Other State", CU_ADDRESS, W_OTHER, AP_REGION},
    {u8"Other Postal Code", CU_ADDRESS, W_OTHER, AP_CODE},
    {u8"Other Country/Region", CU_ADDRESS, W_OTHER, AP_COUNTRY},
    {u8"Other Country", CU_ADDRESS, W_OTHER, AP_COUNTRY},
    {u8"Other Address PO Box", CU_ADDRESS, W_OTHER, AP_POBOX},
    {u8"Assistant's Phone", CU_PHONE, PH_OTHER},
    {u8"Business Fax", CU_PHONE, PH_FAX},
    {u8"Business Phone", CU_PHONE, PH_WORK},
    {u8"Business Phone #", CU_PHONE, PH_WORK},
    {u8"Callback", CU_PHONE, PH_OTHER},
    {u8"Car Phone", CU_PHONE, PH_CAR},
    {u8"Company Main Phone", CU_PHONE, PH_MAIN},
    {u8"Home Fax", CU_PHONE, PH_HOME_FAX},
    {u8"Home Phone", CU_PHONE, PH_HOME},
    {u8"Home Phone #", CU_PHONE, PH_HOME},
    {u8"ISDN", CU_PHONE, PH_OTHER},
    {u8"Mobile Phone", CU_PHONE, PH_CELL},
    {u8"Other Fax", CU_PHONE, PH_HOME_FAX},
    {u8"Other Phone", CU_PHONE, PH_OTHER},
    {u8"Pager", CU_PHONE, PH_PAGER},
    {u8"Primary Phone", CU_PHONE, PH_MAIN},
    {u8"Radio Phone", CU_PHONE, PH_OTHER},
    {u8"TTY/TDD Phone", CU_PHONE, PH_OTHER},
    {u8"Telex", CU_PHONE, PH_OTHER},
    {u8"E-mail Address", CU_EMAIL, W_NONE},
    {u8"E-mail # Address", CU_EMAIL, W_NONE},
    {u8"E-mail Type", CU_IGNORE},
    {u8"E-mail # Type", CU_IGNORE},
    {u8"E-mail Display Name", CU_IGNORE},
    {u8"E-mail # Display Name", CU_IGNORE},
    {u8"Web Page", CU_URL, W_WORK},
    {u8"Personal Web Page", CU_URL, W_HOME},
    {u8"IMAddress", CU_PROPERTY, 0, 0, "IMPP"},
    {u8"Birthday", CU_BIRTHDAY},
    {u8"Anniversary", CU_PROPERTY, 0, 0, "ANNIVERSARY"},
    {u8"Categories", CU_LIST, 0, 0, "CATEGORIES"},
    {u8"Notes", CU_FIELD, F(CF_REMARKS)},
    {u8"Account", CU_IGNORE},
    {u8"Assistant's Name", CU_IGNORE},
    {u8"Manager's Name", CU_IGNORE},
    {u8"Billing Information", CU_IGNORE},
    {u8"Children", CU_IGNORE},
    {u8"Directory Server", CU_IGNORE},
    {u8"Gender", CU_IGNORE},
    {u8"Government ID Number", CU_IGNORE},
    {u8"Hobby", CU_IGNORE},
    {u8"Initials", CU_IGNORE},
    {u8"Internet Free Busy", CU_IGNORE},
    {u8"Keywords", CU_IGNORE},
    {u8"Language", CU_IGNORE},
    {u8"Location", CU_IGNORE},
    {u8"Mileage", CU_IGNORE},
    {u8"Office Location", CU_IGNORE},
    {u8"Organizational ID Number", CU_IGNORE},
    {u8"Priority", CU_IGNORE},
    {u8"Private", CU_IGNORE},
    {u8"Referred By", CU_IGNORE},
    {u8"Sensitivity", CU_IGNORE},
    {u8"Spouse", CU_IGNORE},
    {u8"Schools", CU_IGNORE},
    {u8"User #", CU_IGNORE},
};

// Outlook on Japanese Windows (saved in Shift-JIS).
constexpr DialectColumn OUTLOOK_JA[] = {
    {u8"敬称", CU_PREFIX},
    {u8"名", CU_GIVEN},
    {u8"ミドル ネーム", CU_MIDDLE},
    {u8"姓", CU_FAMILY},
    {u8"姓フリガナ", CU_FAMILY_READING},
    {u8"名前フリガナ", CU_GIVEN_READING},
    {u8"会社名", CU_FIELD, F(CF_COMPANY1)},
    {u8"会社名フリガナ", CU_PROPERTY, 0, 0, "X-PHONETIC-ORG"},
    {u8"部署", CU_FIELD, F(CF_DEPARTMENT)},
    {u8"役職", CU_FIELD, F(CF_POSITION)},
    {u8"職業", CU_FIELD, F(CF_WORK)},
    {u8"番地 (会社)", CU_ADDRESS, W_WORK, AP_STREET},
    {u8"番地 # (会社)", CU_ADDRESS, W_WORK, AP_EXT},
    {u8"市区町村 (会社)", CU_ADDRESS, W_WORK, AP_LOCALITY},
    {u8"都道府県 (会社)", CU_ADDRESS, W_WORK, AP_REGION},
    {u8"郵便番号 (会社)", CU_ADDRESS, W_WORK, AP_CODE},
    {u8"国/地域 (会社)", CU_ADDRESS, W_WORK, AP_COUNTRY},
    {u8"私書箱 (会社)", CU_ADDRESS, W_WORK, AP_POBOX},
    {u8"番地 (自宅)", CU_ADDRESS, W_HOME, AP_STREET},
    {u8"番地 # (自宅)", CU_ADDRESS, W_HOME, AP_EXT},
    {u8"市区町村 (自宅)", CU_ADDRESS, W_HOME, AP_LOCALITY},
    {u8"都道府県 (自宅)", CU_ADDRESS, W_HOME, AP_REGION},
    {u8"郵便番号 (自宅)", CU_ADDRESS, W_HOME, AP_CODE},
    {u8"国/地域 (自宅)", CU_ADDRESS, W_HOME, AP_COUNTRY},
    {u8"私書箱 (自宅)", CU_ADDRESS, W_HOME, AP_POBOX},
    {u8"番地 (その他)", CU_ADDRESS, W_OTHER, AP_STREET},
    {u8"番地 # (その他)", CU_ADDRESS, W_OTHER, AP_EXT},
    {u8"市区町村 (その他)", CU_ADDRESS, W_OTHER, AP_LOCALITY},
    {u8"都道府県 (その他)", CU_ADDRESS, W_OTHER, AP_REGION},
    {u8"郵便番号 (その他)", CU_ADDRESS, W_OTHER, AP_CODE},
    {u8"国/地域 (その他)", CU_ADDRESS, W_OTHER, AP_COUNTRY},
    {u8"私書箱 (その他)", CU_ADDRESS, W_OTHER, AP_POBOX},
    {u8"アシスタントの電話", CU_PHONE, PH_OTHER},
    {u8"会社 FAX", CU_PHONE, PH_FAX},
    {u8"会社電話", CU_PHONE, PH_WORK},
    {u8"会社電話 #", CU_PHONE, PH_WORK},
    {u8"コールバック", CU_PHONE, PH_OTHER},
    {u8"自動車電話", CU_PHONE, PH_CAR},
    {u8"会社代表電話", CU_PHONE, PH_MAIN},
    {u8"自宅 FAX", CU_PHONE, PH_HOME_FAX},
    {u8"自宅電話", CU_PHONE, PH_HOME},
    {u8"自宅電話 #", CU_PHONE, PH_HOME},
    {u8"ISDN", CU_PHONE, PH_OTHER},
    {u8"携帯電話", CU_PHONE, PH_CELL},
    {u8"その他の FAX", CU_PHONE, PH_HOME_FAX},
    {u8"その他の電話", CU_PHONE, PH_OTHER},
    {u8"ポケットベル", CU_PHONE, PH_PAGER},
    {u8"通常の電話", CU_PHONE, PH_MAIN},
    {u8"無線電話", CU_PHONE, PH_OTHER},
    {u8"TTY/TDD", CU_PHONE, PH_OTHER},
    {u8"テレックス", CU_PHONE, PH_OTHER},
    {u8"電子メール アドレス", CU_EMAIL, W_NONE},
    {u8"電子メール # アドレス", CU_EMAIL, W_NONE},
    {u8"電子メールの種類", CU_IGNORE},
    {u8"電子メール # の種類", CU_IGNORE},
    {u8"電子メール表示名", CU_IGNORE},
    {u8"電子メール # 表示名", CU_IGNORE},
    {u8"Web ページ", CU_URL, W_WORK},
    {u8"個人 Web ページ", CU_URL, W_HOME},
    {u8"誕生日", CU_BIRTHDAY},
    {u8"記念日", CU_PROPERTY, 0, 0, "ANNIVERSARY"},
    {u8"分類", CU_LIST, 0, 0, "CATEGORIES"},
    {u8"分類項目", CU_LIST, 0, 0, "CATEGORIES"},
    {u8"メモ", CU_FIELD, F(CF_REMARKS)},
    {u8"ニックネーム", CU_PROPERTY, 0, 0, "NICKNAME"},
    {u8"アカウント", CU_IGNORE},
    {u8"アシスタント名", CU_IGNORE},
    {u8"マネージャー名", CU_IGNORE},
    {u8"請求先情報", CU_IGNORE},
    {u8"子供", CU_IGNORE},
    {u8"ディレクトリ サーバー", CU_IGNORE},
    {u8"性別", CU_IGNORE},
    {u8"政府コード番号", CU_IGNORE},
    {u8"趣味", CU_IGNORE},
    {u8"イニシャル", CU_IGNORE},
    {u8"インターネット空き時間情報", CU_IGNORE},
    {u8"キーワード", CU_IGNORE},
    {u8"言語", CU_IGNORE},
    {u8"場所", CU_IGNORE},
    {u8"経費情報", CU_IGNORE},
    {u8"事業所", CU_IGNORE},
    {u8"組織 ID 番号", CU_IGNORE},
    {u8"優先度", CU_IGNORE},
    {u8"非公開", CU_IGNORE},
    {u8"紹介者", CU_IGNORE},
    {u8"秘密度", CU_IGNORE},
    {u8"配偶者", CU_IGNORE},
    {u8"ユーザー #", CU_IGNORE},
};

// Thunderbird's address book export (UTF-8, or the system's code page).
constexpr DialectColumn THUNDERBIRD[] = {
    {u8"First Name", CU_GIVEN},
    {u8"Last Name", CU_FAMILY},
    {u8"Display Name", CU_DISPLAY},
    {u8"Nickname", CU_PROPERTY, 0, 0, "NICKNAME"},
    {u8"Primary Email", CU_EMAIL, W_NONE},
    {u8"Secondary Email", CU_EMAIL, W_NONE},
    {u8"Screen Name", CU_PROPERTY, 0, 0, "IMPP"},
    {u8"Work Phone", CU_PHONE, PH_WORK},
    {u8"Home Phone", CU_PHONE, PH_HOME},
    {u8"Fax Number", CU_PHONE, PH_FAX},
    {u8"Pager Number", CU_PHONE, PH_PAGER},
    {u8"Mobile Number", CU_PHONE, PH_CELL},
    {u8"Home Address", CU_ADDRESS, W_HOME, AP_STREET},
    {u8"Home Address #", CU_ADDRESS, W_HOME, AP_EXT},
    {u8"Home City", CU_ADDRESS, W_HOME, AP_LOCALITY},
    {u8"Home State", CU_ADDRESS, W_HOME, AP_REGION},
    {u8"Home ZipCode", CU_ADDRESS, W_HOME, AP_CODE},
    {u8"Home Country", CU_ADDRESS, W_HOME, AP_COUNTRY},
    {u8"Work Address", CU_ADDRESS, W_WORK, AP_STREET},
    {u8"Work Address #", CU_ADDRESS, W_WORK, AP_EXT},
    {u8"Work City", CU_ADDRESS, W_WORK, AP_LOCALITY},
    {u8"Work State", CU_ADDRESS, W_WORK, AP_REGION},
    {u8"Work ZipCode", CU_ADDRESS, W_WORK, AP_CODE},
    {u8"Work Country", CU_ADDRESS, W_WORK, AP_COUNTRY},
    {u8"Job Title", CU_FIELD, F(CF_POSITION)},
    {u8"Department", CU_FIELD, F(CF_DEPARTMENT)},
    {u8"Organization", CU_FIELD, F(CF_COMPANY1)},
    {u8"Web Page #", CU_URL, W_NONE},
    {u8"Birth Year", CU_BIRTH_PART, 0},
    {u8"Birth Month", CU_BIRTH_PART, 1},
    {u8"Birth Day", CU_BIRTH_PART, 2},
    {u8"Custom #", CU_PROPERTY, 0, 0, "NOTE"},
    {u8"Notes", CU_FIELD, F(CF_REMARKS)},
};

// The export of a business-card scanning service.
constexpr DialectColumn CARD_SERVICE[] = {
    {u8"会社名", CU_FIELD, F(CF_COMPANY1)},
    {u8"部署名", CU_FIELD, F(CF_DEPARTMENT)},
    {u8"役職", CU_FIELD, F(CF_POSITION)},
    {u8"姓", CU_FAMILY},
    {u8"名", CU_GIVEN},
    {u8"姓カナ", CU_FAMILY_READING},
    {u8"名カナ", CU_GIVEN_READING},
    {u8"e-mail", CU_EMAIL, W_WORK},
    {u8"郵便番号", CU_ADDRESS, W_WORK, AP_CODE},
    {u8"住所", CU_ADDRESS, W_WORK, AP_FORMATTED},
    {u8"TEL会社", CU_PHONE, PH_MAIN},
    {u8"TEL部門", CU_PHONE, PH_OTHER},
    {u8"TEL直通", CU_PHONE, PH_OTHER},
    {u8"Fax", CU_PHONE, PH_FAX},
    {u8"携帯電話", CU_PHONE, PH_CELL},
    {u8"URL", CU_URL, W_WORK},
    {u8"名刺交換日", CU_EXCHANGE_DATE},
};

// The address lists of New Year's card tools.
constexpr DialectColumn NEW_YEAR[] = {
    {u8"姓", CU_FAMILY},
    {u8"名", CU_GIVEN},
    {u8"姓ふりがな", CU_FAMILY_READING},
    {u8"名ふりがな", CU_GIVEN_READING},
    {u8"郵便番号", CU_ADDRESS, W_HOME, AP_CODE},
    {u8"都道府県", CU_ADDRESS, W_HOME, AP_REGION},
    {u8"市区町村", CU_ADDRESS, W_HOME, AP_LOCALITY},
    {u8"番地", CU_ADDRESS, W_HOME, AP_STREET},
    {u8"建物名等", CU_ADDRESS, W_HOME, AP_EXT},
    {u8"建物名", CU_ADDRESS, W_HOME, AP_EXT},
    {u8"電話番号", CU_PHONE, PH_HOME},
    {u8"連名", CU_LIST, 0, 0, "X-JOINT-NAME"},
    {u8"敬称", CU_IGNORE},
};

constexpr Dialect DIALECTS[] = {
    {"Google Contacts", GOOGLE, false},
    {"Outlook", OUTLOOK, true},
    {"Outlook (Japanese)", OUTLOOK_JA, true},
    {"Thunderbird", THUNDERBIRD, false},
    {"a business-card service", CARD_SERVICE, false},
    {"a New Year's card address list", NEW_YEAR, false},
};

// Folds A to Z alone, whatever the locale. The bytes of a multi-byte UTF-8 character are all 0x80
// or above, so Japanese names pass through unchanged; std::tolower would need a cast first, as a
// negative char is outside its range.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::u8string_view b) {
    // The loop below indexes b by a's length, so unequal sizes have to leave here. Sizes are in
    // bytes, and folding ASCII case never changes them.
    if (a.size() != b.size()) return false;
    // The char8_t of the table is cast to char so that both sides have the same type. Compared
    // directly, a byte such as 0xE5 would be negative on one side where char is signed and 229 on
    // the other, and no Japanese name would match.
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(char(b[i]))) return false;
    return true;
}

// Drops spaces and tabs at both ends; an ideographic space or a line end stays. The result is a
// view into the caller's bytes and lives no longer than they do. Each loop tests for empty first
// because front() and back() of an empty view are undefined.
std::string_view trimmed(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    // A name of nothing but blanks comes out empty, which equals no table name, so such a header
    // cell is reported as unknown.
    return name;
}

}  // namespace

// The span covers a constant array of static storage, so pointers to a dialect or to one of its
// columns stay valid for the whole run. CsvHeader and CsvColumn rely on this when they hold bare
// pointers.
std::span<const Dialect> csv_dialects() { return DIALECTS; }

// Finds the table entry for a header cell, first by the name as written and then with its numbers
// turned into "#". *group receives the column's number, or 0 when it has none or is unknown; the
// pointer is written without a check, so it must not be null. The card builder uses the group to
// bring columns together: "Phone 2 - Type" and "Phone 2 - Value" both give 2, so the type finds
// its number.
const DialectColumn* dialect_column(const Dialect& d, std::string_view name, int* group) {
    // Only the ends are trimmed, so " Given Name " is found while a doubled space inside the name
    // is not forgiven.
    name = trimmed(name);
    *group = 0;
    // A whole run of digits becomes a single "#", so "Phone 12 - Type" and "Phone 1 - Type" both
    // turn into "Phone # - Type".
    std::string numbered;  // the digits as '#'
    // Kept apart from *group because 0 is also a number a header can carry: "Phone 0 - Type" has
    // digits and still leaves the group at 0.
    bool digits = false;
    // Traced for "Address 2 - City": the letters are copied, the 2 sets the group and adds "#",
    // and the rest is copied, giving "Address # - City" with group 2. The builder files typed
    // addresses under 10 plus the group, here 12, which keeps them clear of the keys that are
    // plain places.
    for (size_t i = 0; i < name.size(); ++i) {
        // ASCII digits only. The bytes of a full-width １ fail this test whether char is signed or
        // not and are copied like any other character.
        if (name[i] < '0' || name[i] > '9') {
            numbered += name[i];
            continue;
        }
        int n = 0;
        // Every digit of the run is consumed, but n stops growing once it reaches 1000, so it
        // never exceeds 9999 and cannot overflow on a long run. "12345" gives 1234; leading zeros
        // add nothing, so "01" gives 1.
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
            if (n < 1000) n = n * 10 + (name[i] - '0');
        // The inner loop stops one past the run and the outer loop is about to step forward.
        // Without this step back the character after the number would be lost, and "Phone 1 -
        // Type" would become "Phone #- Type", which no table has.
        --i;
        // The first number in the name is the group; later ones still become "#" but do not
        // replace it.
        if (!digits) *group = n;
        digits = true;
        numbered += '#';
    }
    // The name as written goes first, so an entry that spelled out a digit would win over a "#"
    // entry. A header without digits can match only here, and its group stays 0: "Business Phone"
    // is found in this pass, "Business Phone 2" in the next. Should two entries bear the same
    // name, the earlier one is taken.
    for (const DialectColumn& c : d.columns)
        if (same_name(name, c.name)) return &c;
    // Without digits the numbered form equals the name already tried, so a second pass could find
    // nothing new.
    if (digits)
        for (const DialectColumn& c : d.columns)
            if (same_name(numbered, c.name)) return &c;
    *group = 0;
    // The group is cleared first because the scan may have set it for a name that then matched
    // nothing. In the Outlook table "Business Fax 2" becomes "Business Fax #", which has no entry,
    // so the caller gets null and 0 rather than null and 2.
    return nullptr;
}

// Tells whether a filled cell only stands for "no value". The card builder asks this before it
// looks at the column, so such a cell is skipped like an empty one. Otherwise a birthday of
// "0/0/00", which cannot be read as a date, would be kept as a text BDAY.
bool dialect_empty(const Dialect& d, std::string_view value) {
    // For the other dialects these texts are ordinary content: a Google note that reads
    // "Unspecified" goes into the remarks.
    if (!d.outlook_defaults) return false;
    // Each spelling is listed separately because the comparison is of the whole text and knows
    // nothing of dates: "0/0/00" does not cover "00/00/00".
    constexpr std::u8string_view DEFAULTS[] = {u8"0/0/00", u8"00/00/00", u8"0/0/0000", u8"指定なし",
                                               u8"Unspecified"};
    // ASCII case is ignored, but the value is not trimmed, and a longer text that merely contains
    // one of these is a real value.
    for (std::u8string_view stand_in : DEFAULTS)
        if (same_name(value, stand_in)) return true;
    // An empty value ends up here as well, since it equals none of the texts; the card builder
    // tests for that itself before it calls.
    return false;
}
