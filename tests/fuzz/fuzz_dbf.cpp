// Feeds arbitrary bytes to the table engine as the contents of a table file:
// open it, read every record whole and field by field (text and numbers),
// then change a field of each record, mark one deleted, pack and close, so
// the write paths see the same damaged headers as the read paths.
//
// The file lives in memory: engine_io is replaced by a stand-in whose one
// file is the fuzz input, which keeps each run free of disk traffic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cards/card_record.h"
#include "engine/engine.h"

namespace {

constexpr int MEM_FD = 3;
const char* const MEM_PATH = "FUZZ.DBF";

struct MemFile {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    bool open = false;
};
MemFile mem;

int mem_open(const char* path, int) {
    if (std::strcmp(path, MEM_PATH) != 0 || mem.open) return -1;
    mem.open = true;
    mem.pos = 0;
    return MEM_FD;
}
long mem_read(int fd, void* buf, size_t n) {
    if (fd != MEM_FD || !mem.open) return -1;
    size_t got = mem.pos < mem.bytes.size() ? std::min(n, mem.bytes.size() - mem.pos) : 0;
    if (got > 0) std::memcpy(buf, mem.bytes.data() + mem.pos, got);
    mem.pos += got;
    return long(got);
}
long mem_write(int fd, const void* buf, size_t n) {
    if (fd != MEM_FD || !mem.open) return -1;
    if (mem.pos + n > (1u << 20)) return -1;  // a full disk past 1 MiB
    if (mem.bytes.size() < mem.pos + n) mem.bytes.resize(mem.pos + n);
    std::memcpy(mem.bytes.data() + mem.pos, buf, n);
    mem.pos += n;
    return long(n);
}
long mem_seek(int fd, long offset) {
    if (fd != MEM_FD || !mem.open || offset < 0) return -1;
    mem.pos = size_t(offset);
    return offset;
}
int mem_truncate(int fd, long length) {
    if (fd != MEM_FD || !mem.open || length < 0 || length > (1 << 20)) return -1;
    mem.bytes.resize(size_t(length));
    return 0;
}
int mem_sync(int fd) { return fd == MEM_FD && mem.open ? 0 : -1; }
int mem_close(int fd) {
    if (fd != MEM_FD || !mem.open) return -1;
    mem.open = false;
    return 0;
}
long mem_size(int fd) { return fd == MEM_FD && mem.open ? long(mem.bytes.size()) : -1; }
void fixed_today(int* year, int* month, int* day) { *year = 2026, *month = 1, *day = 2; }

void install_memory_io() {
    static bool done = false;
    if (done) return;
    done = true;
    engine_io.open = mem_open;
    engine_io.read = mem_read;
    engine_io.write = mem_write;
    engine_io.seek = mem_seek;
    engine_io.truncate = mem_truncate;
    engine_io.sync = mem_sync;
    engine_io.close = mem_close;
    engine_io.size = mem_size;
    engine_io.today = fixed_today;
}

void read_fields(Table* t) {
    TableFile* f = tbl_file(t);
    for (int k = 1; k <= f->field_count; ++k) {
        const FieldDesc* d = tbl_field(t, k);
        if (d == nullptr || fd_pos(*d) + fd_len(*d) > dbf_record_len(f)) std::abort();
        const uint8_t* text = f->record + fd_pos(*d);
        (void)fld_to_double(text, fd_len(*d));
        (void)fld_to_long(text, fd_len(*d));
        (void)fld_to_int(text, fd_len(*d));
        union {
            char text[256];
            int32_t whole;
            double number;
        } out;
        if (tbl_get_field(t, fd_name(*d), &out, sizeof out) == 'C' && std::memchr(out.text, 0, sizeof out.text) == nullptr)
            std::abort();
    }
}

void change_records(Table* t) {
    TableFile* f = tbl_file(t);
    int32_t count = tbl_reccount(t);
    for (int32_t r = 1; r <= count; ++r) {
        t->recno = r;
        // The field the name leads to: a damaged file may repeat a name.
        const FieldDesc* d = dbf_field(f, fd_name(*tbl_field(t, 1 + r % f->field_count)));
        if (d == nullptr) continue;
        int32_t whole = r;
        double number = r / 3.0;
        const void* value = fd_type(*d) == 'I' ? static_cast<const void*>(&whole)
                            : fd_type(*d) == 'N' ? static_cast<const void*>(&number)
                                                 : "changed";
        tbl_put_field(t, fd_name(*d), value);
        dbf_write(f, r);
    }
    if (count > 0) dbf_delete(f, 1 + count / 2);
    dbf_pack(f);
    tbl_flush(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    install_memory_io();
    mem.bytes.assign(data, data + size);
    mem.pos = 0;
    mem.open = false;
    Table* t = tbl_open(MEM_PATH);
    if (t == nullptr) {
        if (db_errno != DBE_READ && db_errno != DBE_NOMEM) std::abort();
        return 0;
    }
    int32_t count = tbl_reccount(t);
    if (count < 0 || size_t(count) > size) std::abort();  // every record lies in the input
    CardRecord card;
    for (int32_t r = 1; r <= count; ++r) {
        t->recno = r;
        t->bof = t->eof = 0;
        tbl_read(t, card_bytes(card), sizeof card);
        (void)dbf_is_deleted(tbl_file(t), r);
        read_fields(t);
        record_terminate(card);
        for (int k = 0; k < CARD_FIELDS; ++k) {
            char out[64];
            card_field_copy(out, sizeof out, card, CardField(k));
        }
    }
    change_records(t);
    tbl_close(t);
    if (mem.open) std::abort();  // every handle closed
    return 0;
}
