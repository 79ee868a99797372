// Shared fixture of the table file tests: a fresh temporary directory, a
// fixed local date, every reported error code collected, and helpers to
// build table files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/table.h"
#include "tests/support/scratch_dir.h"

using Bytes = std::vector<uint8_t>;

// Ties each test to the engine through two plain function pointers, the error handler and the
// source of today's date, which SetUp installs and TearDown takes out again. A plain function
// carries no state, so codes pass through one function-local vector that outlives the single test;
// SetUp clears it so that a test sees only its own. Files go to and from the engine as whole byte
// vectors: table_image composes one, write_bytes stores it, read_bytes fetches what the engine
// left on disk, and the le helpers reach the little-endian numbers inside.
inline std::vector<uint16_t>& reported_codes() {
    static std::vector<uint16_t> codes;
    return codes;
}

inline void collect_code(uint16_t code) { reported_codes().push_back(code); }

inline void fixed_today(int* year, int* month, int* day) { *year = 2026, *month = 12, *day = 20; }

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file size. A file that cannot be opened
    // gives an empty vector.
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    Bytes bytes(size_t(std::max<std::streamoff>(size, 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t le32(const Bytes& b, size_t at) {
    // The top byte is widened before the shift: as a promoted int, 80h or more shifted by 24 would
    // run into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
inline uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline void put_le16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

inline FieldSpec spec(const char* name, char type, uint8_t length, uint8_t decimals = 0) {
    // Zeroed first, so a name shorter than the array is followed by zeros; one that fills it has
    // no terminator.
    FieldSpec s{};
    std::memcpy(s.name, name, strnlen(name, sizeof s.name));
    s.type = type;
    s.length = length;
    s.decimals = decimals;
    return s;
}

// A table file image as other software writes it: header, descriptors, 0Dh,
// records given as their bytes (flag byte included), 1Ah.
struct FieldImage {
    std::string name;
    char type;
    uint8_t length;
    uint8_t decimals = 0;
};

inline Bytes table_image(const std::vector<FieldImage>& fields, const std::vector<std::string>& records,
                         int header_extra = 0) {
    Bytes b(32, 0);
    b[0] = 0x03;
    // 32 bytes of header, 32 per field and one for 0Dh: two fields give 97. header_extra lengthens
    // the header beyond that.
    uint16_t header_len = uint16_t(32 * fields.size() + 33 + header_extra);
    // Starts at one for the flag byte.
    uint16_t record_len = 1;
    for (const auto& f : fields) record_len = uint16_t(record_len + f.length);
    put_le32(b, 4, uint32_t(records.size()));
    put_le16(b, 8, header_len);
    put_le16(b, 10, record_len);
    for (const auto& f : fields) {
        Bytes d(32, 0);
        std::memcpy(d.data(), f.name.data(), std::min<size_t>(f.name.size(), 11));
        d[11] = uint8_t(f.type);
        d[16] = f.length;
        d[17] = f.decimals;
        b.insert(b.end(), d.begin(), d.end());
    }
    b.push_back(0x0D);
    // Zero-fills the header_extra bytes, so records begin exactly at header_len.
    b.resize(header_len, 0);
    for (const auto& r : records) {
        std::string padded = r;
        // Short records are padded with blanks and long ones cut, which keeps every record at
        // record_len.
        padded.resize(record_len, ' ');
        b.insert(b.end(), padded.begin(), padded.end());
    }
    b.push_back(0x1A);
    return b;
}

class DbfTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path.string();
        reported_codes().clear();
        db_set_error_handler(collect_code);
        saved_today = engine_io.today;
        engine_io.today = fixed_today;
    }
    void TearDown() override {
        // Tables close while the collecting handler, the fixed date and the scratch directory are
        // still there.
        tbl_close_all();
        db_set_error_handler(nullptr);
        engine_io.today = saved_today;
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    const std::vector<uint16_t>& codes() const { return reported_codes(); }

    // The text of field `name` of the record in the buffer, as stored.
    static std::string raw_field(const TableFile* f, const char* name) {
        const FieldDesc* d = dbf_field(f, name);
        if (d == nullptr) return "<none>";
        // fd_pos counts from the flag byte, and the explicit length is needed because stored
        // fields have no terminator.
        return std::string(reinterpret_cast<const char*>(f->record) + fd_pos(*d), fd_len(*d));
    }

    ScratchDir scratch;
    std::string dir;
    void (*saved_today)(int*, int*, int*) = nullptr;
};
