// Fuzz target: an index file made of the fuzz input, over a small table.
// Opens it, walks it both ways, searches, inserts, deletes, builds a key and
// runs the index checker on it; the engine must stay inside its buffers and
// every call must end.
#include "engine/table.h"
#include "tests/support/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int WALK_STEPS = 600;

struct Setup {
    ScratchDir scratch;  // goes when the fuzzer ends (libFuzzer leaves through exit)
    std::string dir = scratch.path.string(), table, index;
    TableFile* file = nullptr;
    Setup() {
        table = dir + "/T.DBF";
        index = dir + "/T.NDX";
        FieldSpec specs[3] = {};
        std::strcpy(specs[0].name, "NAME");
        specs[0].type = 'C';
        specs[0].length = 8;
        std::strcpy(specs[1].name, "V");
        specs[1].type = 'N';
        specs[1].length = 8;
        std::strcpy(specs[2].name, "I");
        specs[2].type = 'I';
        specs[2].length = 4;
        file = dbf_create(table.c_str(), specs, 3);
        dbf_set_reccount(file, 1);
        std::memcpy(file->record, " ALPHA      12.5   7", 21);
        dbf_write(file, 1);
        dbf_read(file, 1);
    }
};

void walk(IndexFile* index, int32_t (*start)(IndexFile*), int32_t (*step)(IndexFile*)) {
    int steps = 0;
    for (int32_t r = start(index); r != 0 && steps < WALK_STEPS; r = step(index)) ++steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    FILE* out = std::fopen(setup.index.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    tbl_check_index_file(setup.index.c_str(), setup.table.c_str());

    IndexFile* index = ndx_open(setup.index.c_str());
    if (!index) return 0;
    walk(index, ndx_first, ndx_next);
    walk(index, ndx_last, ndx_prev);

    // Keys for searching and changing come from the input's last bytes.
    uint8_t key[NDX_KEY_MAX] = {};
    size_t take = size < sizeof key ? size : sizeof key;
    std::memcpy(key, data + size - take, take);
    int kl = ndx_key_length(index);
    ndx_find_near(index, key, kl);
    ndx_next(index);
    ndx_prev(index);
    for (int i = 0; i < 4; ++i) {
        key[0] = uint8_t(key[0] + 37 * i);
        ndx_insert(index, key, 1000 + i);
        if (ndx_find(index, key, kl)) ndx_delete(index);
    }
    if (ndx_first(index)) ndx_delete(index);
    if (ndx_last(index)) ndx_delete(index);
    walk(index, ndx_first, ndx_next);

    uint8_t built[NDX_KEY_MAX];
    ndx_make_key(setup.file, index->header.data(), built);
    ndx_close(index);
    return 0;
}
