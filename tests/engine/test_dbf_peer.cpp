// The engine's side of the peer checks in tests/scripts/peer_dbf.sh. These
// tests are disabled in ordinary runs; the script runs them with
// --gtest_also_run_disabled_tests and tells them what to do through the
// environment:
//   WriteCards: ORNEKA_PEER_CARDS (cards.tsv) -> ORNEKA_PEER_TABLE
//   WriteTable: ORNEKA_PEER_SOURCE (any .tsv there) -> ORNEKA_PEER_TABLE
//   DumpTable:  ORNEKA_PEER_TABLE -> ORNEKA_PEER_OUT
// The .tsv files and the dump format are described in
// tests/scripts/peers/expected.py; the dump's texts stay Shift-JIS here.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "engine/table.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string to_cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) return "";
    std::string out(utf8.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* to = out.data();
    size_t out_left = out.size();
    size_t done = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    if (done == size_t(-1)) return "";
    out.resize(out.size() - out_left);
    return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t')) parts.push_back(part);
    if (!line.empty() && line.back() == '\t') parts.push_back("");
    return parts;
}

std::string hex(const char* bytes) {
    std::string out;
    char two[3];
    for (const char* p = bytes; *p != '\0'; ++p) {
        std::snprintf(two, sizeof two, "%02X", unsigned(uint8_t(*p)));
        out += two;
    }
    return out;
}

// The fields named by the first line of a .tsv file ("NAME TYPE LENGTH DECIMALS").
std::vector<FieldSpec> header_specs(const std::string& line) {
    std::vector<FieldSpec> specs;
    for (const std::string& part : split_tabs(line)) {
        std::istringstream in(part);
        std::string name;
        char type = 0;
        int length = 0, decimals = 0;
        in >> name >> type >> length >> decimals;
        FieldSpec spec{};
        std::string stored = to_cp932(name);
        std::memcpy(spec.name, stored.data(), std::min(stored.size(), sizeof spec.name - 1));
        spec.type = type;
        spec.length = uint8_t(length);
        spec.decimals = uint8_t(decimals);
        specs.push_back(spec);
    }
    return specs;
}

// Writes ORNEKA_PEER_CARDS as a card table: the table is created from
// card_schema (the file's first line must say the same) and every card goes
// in whole through tbl_append, as the application stores cards.
TEST(DbfPeer, DISABLED_WriteCards) {
    std::string cards = env("ORNEKA_PEER_CARDS"), table_path = env("ORNEKA_PEER_TABLE");
    ASSERT_FALSE(cards.empty() || table_path.empty());
    std::ifstream in(cards);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::vector<FieldSpec> specs = header_specs(line);
    ASSERT_EQ(specs.size(), size_t(CARD_FIELDS));
    for (int k = 0; k < CARD_FIELDS; ++k) {
        EXPECT_EQ(std::memcmp(specs[k].name, card_schema[k].name, sizeof specs[k].name), 0) << k;
        EXPECT_EQ(specs[k].type, card_schema[k].type) << k;
        EXPECT_EQ(specs[k].length, card_schema[k].length) << k;
    }
    db_errno = 0;
    Table* t = tbl_create(table_path.c_str(), card_schema.data(), CARD_FIELDS);
    ASSERT_NE(t, nullptr);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> values = split_tabs(line);
        ASSERT_EQ(values.size(), size_t(CARD_FIELDS)) << line;
        CardRecord card;
        record_clear(card);
        for (int k = 0; k < CARD_FIELDS; ++k) {
            std::string text = to_cp932(values[k]);
            ASSERT_LE(text.size(), size_t(card_field_max(CardField(k)))) << values[k];
            card_field_set(card, CardField(k), text.c_str());
        }
        tbl_append(t, card_bytes(card));
        tbl_flush(t);
    }
    tbl_close_all();
    EXPECT_EQ(db_errno, 0);
}

// Writes ORNEKA_PEER_SOURCE (any .tsv of the peers folder) field by field:
// tbl_blank, tbl_put_field for each value, tbl_append_buffer.
TEST(DbfPeer, DISABLED_WriteTable) {
    std::string source = env("ORNEKA_PEER_SOURCE"), table_path = env("ORNEKA_PEER_TABLE");
    ASSERT_FALSE(source.empty() || table_path.empty());
    std::ifstream in(source);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::vector<FieldSpec> specs = header_specs(line);
    db_errno = 0;
    Table* t = tbl_create(table_path.c_str(), specs.data(), int(specs.size()));
    ASSERT_NE(t, nullptr);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> values = split_tabs(line);
        ASSERT_EQ(values.size(), specs.size()) << line;
        tbl_blank(t);
        for (size_t k = 0; k < specs.size(); ++k) {
            std::string name(specs[k].name, strnlen(specs[k].name, sizeof specs[k].name));
            if (specs[k].type == 'N') {
                double number = std::strtod(values[k].c_str(), nullptr);
                tbl_put_field(t, name.c_str(), &number);
            } else {
                tbl_put_field(t, name.c_str(), to_cp932(values[k]).c_str());
            }
        }
        tbl_append_buffer(t);
    }
    tbl_close_all();
    EXPECT_EQ(db_errno, 0);
}

// Writes ORNEKA_PEER_TABLE as ORNEKA_PEER_OUT in the dump format, reading
// every field through tbl_get_field. For a card table it also reads each
// record as a 513-byte image and checks that every field copies out with its
// NUL inside the field and says what tbl_get_field says.
TEST(DbfPeer, DISABLED_DumpTable) {
    std::string table_path = env("ORNEKA_PEER_TABLE"), out_path = env("ORNEKA_PEER_OUT");
    ASSERT_FALSE(table_path.empty() || out_path.empty());
    db_errno = 0;
    Table* t = tbl_open(table_path.c_str());
    ASSERT_NE(t, nullptr) << "code " << db_errno;
    std::ofstream out(out_path, std::ios::binary);
    TableFile* f = tbl_file(t);
    out << "records " << tbl_reccount(t) << "\n";
    for (int k = 1; k <= f->field_count; ++k) {
        const FieldDesc* d = tbl_field(t, k);
        out << "field " << k << " " << hex(fd_name(*d)) << " " << fd_type(*d) << " " << int(fd_len(*d)) << " "
            << int(fd_dec(*d)) << "\n";
    }
    bool card_table = f->field_count == CARD_FIELDS && tbl_reclen(t) == CARD_RECORD_SIZE + 1;
    for (int32_t r = 1; r <= tbl_reccount(t); ++r) {
        t->recno = r;
        t->bof = t->eof = 0;
        CardRecord card;
        tbl_read(t, card_bytes(card), sizeof card);
        tbl_load(t);
        for (int k = 1; k <= f->field_count; ++k) {
            const FieldDesc* d = tbl_field(t, k);
            union {
                char text[256];
                double number;
            } got;
            ASSERT_EQ(tbl_get_field(t, fd_name(*d), &got, sizeof got), fd_type(*d));
            std::string value;
            if (fd_type(*d) == 'N') {
                char number[400];
                std::snprintf(number, sizeof number, "%.*f", int(fd_dec(*d)), got.number);
                value = number;
            } else {
                value = got.text;
                ASSERT_TRUE(value.empty() || value.back() != ' ')
                    << "trailing blank in record " << r << " field " << k;
            }
            out << "value " << r << " " << k << " " << value << "\n";
            if (!card_table) continue;
            char copy[64];
            CardField field = CardField(k - 1);
            size_t n = card_field_copy(copy, sizeof copy, card, field);
            ASSERT_LE(n, size_t(card_field_max(field)));
            std::string copied(copy, n);
            while (!copied.empty() && copied.back() == ' ') copied.pop_back();
            EXPECT_EQ(copied, value.substr(0, size_t(card_field_max(field))))
                << "record " << r << " field " << k;
        }
    }
    tbl_close(t);
    EXPECT_EQ(db_errno, 0);
}

}  // namespace
