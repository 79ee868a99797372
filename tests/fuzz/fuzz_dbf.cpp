// Feeds arbitrary bytes to the table engine as the contents of a table file:
// open it, read every record whole and field by field (text and numbers),
// then change a field of each record, mark one deleted, pack and close, so
// the write paths see the same damaged headers as the read paths.
//
// The input is also read as a structure table (tbl_create_from) and copied
// by field names into a table of other field lengths (dbf_copy).
//
// The files live in memory: engine_io is replaced by a stand-in whose first
// file is the fuzz input, which keeps each run free of disk traffic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "engine/table.h"

namespace {

constexpr int MEM_FD_BASE = 3;
constexpr size_t MEM_FILE_MAX = 1u << 20;  // a full disk past 1 MiB
const char* const MEM_PATH = "FUZZ.DBF";

// The stand-in file system: a few named files in memory.
struct MemFile {
    std::string name;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    bool open = false;
};
std::vector<MemFile> files;

MemFile* by_fd(int fd) {
    size_t k = size_t(fd - MEM_FD_BASE);
    return fd >= MEM_FD_BASE && k < files.size() && files[k].open ? &files[k] : nullptr;
}

int mem_open(const char* path, int create) {
    for (size_t k = 0; k < files.size(); ++k) {
        if (files[k].name != path) continue;
        if (files[k].open) return -1;
        files[k].open = true;
        files[k].pos = 0;
        return int(k) + MEM_FD_BASE;
    }
    if (!create) return -1;
    files.push_back(MemFile{path, {}, 0, true});
    return int(files.size() - 1) + MEM_FD_BASE;
}
long mem_read(int fd, void* buf, size_t n) {
    MemFile* f = by_fd(fd);
    if (f == nullptr) return -1;
    size_t got = f->pos < f->bytes.size() ? std::min(n, f->bytes.size() - f->pos) : 0;
    if (got > 0) std::memcpy(buf, f->bytes.data() + f->pos, got);
    f->pos += got;
    return long(got);
}
long mem_write(int fd, const void* buf, size_t n) {
    MemFile* f = by_fd(fd);
    if (f == nullptr || f->pos + n > MEM_FILE_MAX) return -1;
    if (f->bytes.size() < f->pos + n) f->bytes.resize(f->pos + n);
    std::memcpy(f->bytes.data() + f->pos, buf, n);
    f->pos += n;
    return long(n);
}
long mem_seek(int fd, long offset) {
    MemFile* f = by_fd(fd);
    if (f == nullptr || offset < 0) return -1;
    f->pos = size_t(offset);
    return offset;
}
int mem_truncate(int fd, long length) {
    MemFile* f = by_fd(fd);
    if (f == nullptr || length < 0 || size_t(length) > MEM_FILE_MAX) return -1;
    f->bytes.resize(size_t(length));
    return 0;
}
int mem_sync(int fd) { return by_fd(fd) != nullptr ? 0 : -1; }
int mem_close(int fd) {
    MemFile* f = by_fd(fd);
    if (f == nullptr) return -1;
    f->open = false;
    return 0;
}
int mem_remove(const char* path) {
    for (size_t k = 0; k < files.size(); ++k) {
        if (files[k].name == path && !files[k].open) {
            files.erase(files.begin() + long(k));
            return 0;
        }
    }
    return -1;
}
long mem_size(int fd) {
    MemFile* f = by_fd(fd);
    return f != nullptr ? long(f->bytes.size()) : -1;
}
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
    engine_io.remove = mem_remove;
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
        if (tbl_get_field(t, fd_name(*d), &out, sizeof out) == 'C' &&
            std::memchr(out.text, 0, sizeof out.text) == nullptr)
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
            : fd_type(*d) == 'N'               ? static_cast<const void*>(&number)
                                               : "changed";
        tbl_put_field(t, fd_name(*d), value);
        dbf_write(f, r);
    }
    if (count > 0) dbf_delete(f, 1 + count / 2);
    dbf_pack(f);
    tbl_flush(t);
}

}  // namespace

// The input as a structure table, and a copy of the input's records into a
// table whose fields are the input's with their lengths changed.
void create_and_copy(Table* t) {
    TableFile* f = tbl_file(t);
    if (Table* made = tbl_create_from("MADE.DBF", MEM_PATH)) tbl_close(made);
    int count = std::min<int>(f->field_count, 8);
    std::vector<FieldSpec> specs(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        const FieldDesc& d = f->fields[k];
        std::memcpy(specs[size_t(k)].name, fd_name(d), DBF_NAME_SIZE - 1);
        specs[size_t(k)].type = fd_type(d);
        specs[size_t(k)].length = uint8_t(1 + (fd_len(d) * 7 + k) % 40);
        specs[size_t(k)].decimals = fd_dec(d);
    }
    if (Table* copy = tbl_create("COPY.DBF", specs.data(), count)) {
        dbf_copy(f, tbl_file(copy));
        tbl_close(copy);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    install_memory_io();
    files.clear();
    files.push_back(MemFile{MEM_PATH, std::vector<uint8_t>(data, data + size), 0, false});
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
    create_and_copy(t);
    change_records(t);
    tbl_close(t);
    for (const MemFile& f : files)
        if (f.open) std::abort();  // every handle closed
    return 0;
}
