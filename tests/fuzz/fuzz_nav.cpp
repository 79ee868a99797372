// Fuzz target: navigation and index upkeep over an index file made of the
// fuzz input, attached to a small table. Moves every way, seeks, goes to
// ordinals, appends, updates and removes; the engine must stay inside its
// buffers and every call must end, whatever the index says.
#include "engine/engine.h"
#include "tests/support/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int RECORDS = 24;

struct Setup {
    ScratchDir scratch;  // goes when the fuzzer ends (libFuzzer leaves through exit)
    std::string dir = scratch.path.string(), table, index;
    Setup() {
        table = dir + "/T.DBF";
        index = dir + "/T.NDX";
        db_set_error_handler([](uint16_t) {});
    }
    // A fresh table of RECORDS records, NAME C 8 and TEL C 4, many keys equal.
    void make_table() const {
        FieldSpec specs[2] = {};
        std::strcpy(specs[0].name, "NAME");
        specs[0].type = 'C';
        specs[0].length = 8;
        std::strcpy(specs[1].name, "TEL");
        specs[1].type = 'C';
        specs[1].length = 4;
        std::remove(table.c_str());
        Table* t = tbl_create(table.c_str(), specs, 2);
        if (t == nullptr) return;
        for (int k = 0; k < RECORDS; ++k) tbl_append(t, reinterpret_cast<const uint8_t*>(record(k).data()));
        tbl_close(t);
    }
    static std::string record(int k) {
        char text[16];
        std::snprintf(text, sizeof text, "%-8c%-4d", 'A' + k % 5, k % 3);
        return text;
    }
};

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

int odd_records(Table* t) { return tbl_recno(t) % 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    setup.make_table();
    FILE* out = std::fopen(setup.index.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    Table* t = tbl_open(setup.table.c_str());
    if (t == nullptr) return 0;
    if (tbl_open_index(t, setup.index.c_str()) == 0) {
        tbl_close(t);
        return 0;
    }
    uint8_t buffer[16];
    for (int pass = 0; pass < 2; ++pass) {
        tbl_go_top(t);
        for (int k = 0; k < 40 && !tbl_eof(t); ++k) {
            tbl_read(t, buffer, sizeof buffer);
            tbl_skip(t, 1);
        }
        tbl_go_bottom(t);
        tbl_skip(t, -3);
        tbl_skip(t, 1000000);
        tbl_skip(t, -1000000);
        for (int32_t r = 1; r <= RECORDS; r += 5) {
            tbl_goto(t, r);
            tbl_position(t);
        }
        tbl_go_position(t, 7);
        tbl_go_position(t, 2000000000);
        tbl_seek(t, "B", 1);
        tbl_seek_near(t, "C       ", 8);
        tbl_seek_count(t, "A", 1);
        tbl_count(t);
        tbl_set_filter(t, odd_records);  // the second pass through the filter
        tbl_set_deleted(t, pass);
    }
    tbl_set_filter(t, nullptr);
    tbl_set_deleted(t, 0);
    tbl_append(t, bytes(Setup::record(7)));
    tbl_goto(t, 3);
    tbl_update(t, bytes(Setup::record(9)));
    tbl_goto(t, 2);
    tbl_remove(t);
    tbl_goto(t, tbl_reccount(t));
    tbl_remove(t);
    tbl_delete(t);
    tbl_close(t);
    return 0;
}
