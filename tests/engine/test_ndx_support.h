// Helpers for the index and sort tests: a temporary folder, small tables of
// text records, raw page access and walks in key order.
#pragma once

#include "engine/table.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ndx_test {

// A file that can't be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Little-endian: bytes 1, 2, 0, 0 give 513. The top byte is widened to unsigned before the shift,
// because 128 or more shifted by 24 doesn't fit a signed int.
inline uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void set_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One page of an index file's bytes, read through the entry size G.
struct RawPage {
    // Borrowed from the vector given to raw_page, which must outlive this view and not be resized.
    const uint8_t* p;
    int g;
    int count() const { return u16(p); }
    // Entries start after 4 bytes and hold child, record number and key text. With g = 40, entry 1
    // has its child at 44, its record at 48 and its key at 52.
    uint32_t child(int i) const { return u32(p + 4 + i * g); }
    int32_t record(int i) const { return int32_t(u32(p + 4 + i * g + 4)); }
    std::string key(int i, int kl) const {
        return std::string(reinterpret_cast<const char*>(p + 4 + i * g + 8), kl);
    }
};

// The entry size comes from offset 18 of page 0, so the vector must start at the file's first byte
// even when a later page is wanted.
inline RawPage raw_page(const std::vector<uint8_t>& file, uint32_t n) {
    return RawPage{file.data() + size_t(n) * NDX_PAGE_SIZE, u16(file.data() + 18)};
}

// Lengths pass through uint8_t, so only 0 to 255 survive unchanged.
inline FieldSpec spec(const char* name, char type, int length, int decimals = 0) {
    FieldSpec s{};
    std::strncpy(s.name, name, sizeof s.name);
    s.type = type;
    s.length = uint8_t(length);
    s.decimals = uint8_t(decimals);
    return s;
}

// Text padded with blanks (or cut) to width.
inline std::string pad(const std::string& text, size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// A table file whose records hold the given data bytes (record length - 1 each).
inline TableFile* make_table(const std::string& path, const std::vector<FieldSpec>& fields,
                             const std::vector<std::string>& records) {
    TableFile* file = dbf_create(path.c_str(), fields.data(), int(fields.size()));
    if (!file) return nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        dbf_set_reccount(file, int32_t(i + 1));
        file->record[0] = ' ';
        // Copies a full record's width whatever the string's length, so each string must hold at
        // least that many bytes. Byte 0, set above, is the deletion flag, with a blank for a live
        // record.
        std::memcpy(file->record + 1, records[i].data(), dbf_record_len(file) - 1u);
        dbf_write(file, int32_t(i + 1));
    }
    dbf_flush(file);
    return file;
}

// A table of one character field NAME of the given width.
inline TableFile* make_names(const std::string& path, const std::vector<std::string>& names, int width = 31) {
    // Padding gives every string the exact width that make_table copies.
    std::vector<std::string> records;
    for (const auto& n : names) records.push_back(pad(n, size_t(width)));
    return make_table(path, {spec("NAME", 'C', width)}, records);
}

// A failed build still returns the open index, so the caller must close it and look in ErrorLog
// for the failure. Null comes back only when ndx_create gives null.
inline IndexFile* build_index(TableFile* file, const std::string& path, const char* expression,
                              int unique = 0) {
    IndexFile* index = ndx_create(path.c_str(), expression, unique);
    if (index) ndx_build(file, index);
    return index;
}

// Record numbers start at 1, which leaves 0 free to mark the end. The walk moves the index's
// current position.
inline std::vector<int32_t> walk_forward(IndexFile* index) {
    std::vector<int32_t> out;
    for (int32_t r = ndx_first(index); r != 0; r = ndx_next(index)) out.push_back(r);
    return out;
}

inline std::vector<int32_t> walk_backward(IndexFile* index) {
    std::vector<int32_t> out;
    for (int32_t r = ndx_last(index); r != 0; r = ndx_prev(index)) out.push_back(r);
    return out;
}

// Error codes reported while a test runs.
inline std::vector<uint16_t>& reported() {
    // Shared through a function because the error handler is a captureless lambda and can't reach
    // an ErrorLog object.
    static std::vector<uint16_t> codes;
    return codes;
}

// Clears the shared list when built, so codes from an earlier test don't count. Only one should
// live at a time, since the handler and the list are global.
struct ErrorLog {
    ErrorLog() {
        reported().clear();
        db_set_error_handler([](uint16_t code) { reported().push_back(code); });
    }
    ~ErrorLog() { db_set_error_handler(nullptr); }
    const std::vector<uint16_t>& codes() const { return reported(); }
};

}  // namespace ndx_test
