// The engine's side of the peer checks in tests/scripts/peer_dbf.sh. These
// tests are disabled in ordinary runs; the script runs them with
// --gtest_also_run_disabled_tests and tells them what to do through the
// environment:
//   WriteCards: ORNEKA_PEER_CARDS (cards.tsv, UTF-8) -> ORNEKA_PEER_TABLE,
//               a card table created from card_schema and filled by tbl_append.
//   DumpTable:  ORNEKA_PEER_TABLE -> ORNEKA_PEER_OUT in the peers' dump
//               format (see tests/scripts/peers/cards_expected.py), texts in
//               Shift-JIS; for a card table it also checks that every field
//               of the 513-byte image copies out with its NUL inside it.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "engine/engine.h"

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

TEST(DbfPeer, DISABLED_WriteCards) {
    std::string cards = env("ORNEKA_PEER_CARDS"), table_path = env("ORNEKA_PEER_TABLE");
    ASSERT_FALSE(cards.empty() || table_path.empty());
    std::ifstream in(cards);
    ASSERT_TRUE(in.good());
    db_errno = 0;
    Table* t = tbl_create(table_path.c_str(), card_schema.data(), CARD_FIELDS);
    ASSERT_NE(t, nullptr);
    std::string line;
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
            char text[256];
            ASSERT_EQ(tbl_get_field(t, fd_name(*tbl_field(t, k)), text, sizeof text), 'C');
            std::string value = text;
            ASSERT_TRUE(value.empty() || value.back() != ' ') << "trailing blank in record " << r << " field " << k;
            out << "value " << r << " " << k << " " << value << "\n";
            if (!card_table) continue;
            char copy[64];
            CardField field = CardField(k - 1);
            size_t n = card_field_copy(copy, sizeof copy, card, field);
            ASSERT_LE(n, size_t(card_field_max(field)));
            std::string copied(copy, n);
            while (!copied.empty() && copied.back() == ' ') copied.pop_back();
            EXPECT_EQ(copied, value.substr(0, size_t(card_field_max(field)))) << "record " << r << " field " << k;
        }
    }
    tbl_close(t);
    EXPECT_EQ(db_errno, 0);
}

}  // namespace
