// Shared pieces of the navigation tests: a scratch directory, a small table
// with indexes, records made from texts, and a check that an index holds
// every record of its table once, in key order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/table.h"
#include "tests/support/scratch_dir.h"

namespace nav_test {

inline FieldSpec field(const char* name, char type, uint8_t length, uint8_t decimals = 0) {
    FieldSpec spec{};
    std::strncpy(spec.name, name, sizeof spec.name);
    spec.type = type;
    spec.length = length;
    spec.decimals = decimals;
    return spec;
}

// Record data (everything after the flag byte) from one text per field,
// each blank-padded to its field's length.
inline std::vector<uint8_t> record_of(const Table* t, const std::vector<std::string>& texts) {
    std::vector<uint8_t> data(size_t(tbl_reclen(t) - 1), ' ');
    for (size_t k = 0; k < texts.size(); ++k) {
        const FieldDesc* d = tbl_field(t, int(k) + 1);
        std::memcpy(data.data() + fd_pos(*d) - 1, texts[k].data(),
                    std::min<size_t>(texts[k].size(), fd_len(*d)));
    }
    return data;
}

// The text of field k (1-based) of record r, trailing blanks kept.
inline std::string field_text(Table* t, int32_t r, int k) {
    TableFile* f = tbl_file(t);
    dbf_read(f, r);
    const FieldDesc* d = tbl_field(t, k);
    return std::string(reinterpret_cast<const char*>(f->record) + fd_pos(*d), fd_len(*d));
}

// Record numbers of an index in key order.
inline std::vector<int32_t> walk(IndexFile* x) {
    std::vector<int32_t> out;
    for (int32_t r = ndx_first(x); r != 0; r = ndx_next(x)) out.push_back(r);
    return out;
}

// Every record of the table is in index k once, keys ascending, each entry's
// key being the key its record gives.
inline ::testing::AssertionResult index_matches_table(Table* t, int k) {
    IndexFile* x = tbl_index(t, k);
    TableFile* f = tbl_file(t);
    int length = ndx_key_length(x);
    std::vector<int> seen(size_t(tbl_reccount(t)) + 1, 0);
    std::vector<uint8_t> previous;
    for (int32_t r = ndx_first(x); r != 0; r = ndx_next(x)) {
        std::vector<uint8_t> entry(x->key, x->key + length);
        if (r > tbl_reccount(t))
            return ::testing::AssertionFailure() << "record " << r << " beyond the table";
        if (seen[size_t(r)]++) return ::testing::AssertionFailure() << "record " << r << " twice";
        if (!previous.empty() && ndx_key_type(x) == NDX_KEY_CHAR && previous > entry)
            return ::testing::AssertionFailure() << "keys out of order at record " << r;
        previous = entry;
        std::vector<uint8_t> built(NDX_KEY_MAX + 8);
        f->record_no = 0;
        dbf_read(f, r);
        ndx_make_key(f, x->header.data(), built.data());
        if (std::memcmp(built.data(), entry.data(), size_t(length)) != 0)
            return ::testing::AssertionFailure() << "entry of record " << r << " has another key";
    }
    for (int32_t r = 1; r <= tbl_reccount(t); ++r)
        if (!seen[size_t(r)]) return ::testing::AssertionFailure() << "record " << r << " missing";
    return ::testing::AssertionSuccess();
}

struct Position {
    int32_t recno;
    int bof, eof;
    bool operator==(const Position&) const = default;
};
inline Position position_of(const Table* t) { return {tbl_recno(t), tbl_bof(t), tbl_eof(t)}; }
inline std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "recno " << p.recno << " bof " << p.bof << " eof " << p.eof;
}

}  // namespace nav_test
