// The application's handle of an open table: opening, creating (also from a
// structure table), closing and flushing, the list of open tables, passing
// record data and single fields between the caller and the record buffer,
// and the accessors.
//
// Every open Table sits in one list, newest first. A table leaves the list
// before its files are closed, so tbl_close_all stays sound when an error
// reported while closing calls it again from the error handler.
//
// Copies into the caller's memory are bounded by the size the caller gives.
// Flushing and the writes of a close keep the order of change_mark.cpp.
// Uses: engine.h, change_mark.h; files and memory only through the dbf_ and
// ndx_ layers and engine_io.
#include "engine/dbf_cache.h"
#include "engine/table.h"
#include "engine/change_mark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int STRUCT_NAME_MAX = 10;
constexpr size_t NUMBER_TEXT_MAX = 400;  // room for any printed double

Table* open_tables = nullptr;

void unlink_table(Table* table) {
    for (Table** link = &open_tables; *link != nullptr; link = &(*link)->next) {
        if (*link == table) {
            *link = table->next;
            table->next = nullptr;
            return;
        }
    }
}

bool no_record(const Table* table) {
    if (!table->bof && !table->eof) return false;
    db_error(DBE_NOREC);
    return true;
}

const uint8_t* field_text(const TableFile* file, const FieldDesc& d) { return file->record + fd_pos(d); }

// Stores the first field-length characters of text, blank-padded.
void store_text(TableFile* file, const FieldDesc& d, const char* text, size_t length) {
    uint8_t* out = file->record + fd_pos(d);
    size_t n = std::min(length, size_t(fd_len(d)));
    std::memcpy(out, text, n);
    std::memset(out + n, ' ', fd_len(d) - n);
}

// One FieldSpec from a record of a structure table.
bool spec_from_record(const TableFile* s, const FieldDesc* name, const FieldDesc* type, const FieldDesc* len,
                      const FieldDesc* dec, FieldSpec* spec) {
    *spec = FieldSpec{};
    const uint8_t* text = field_text(s, *name);
    for (int i = 0; i < fd_len(*name) && i < STRUCT_NAME_MAX && text[i] != ' ' && text[i] != 0; ++i)
        spec->name[i] = char(text[i]);
    spec->type = char(field_text(s, *type)[0]);
    int16_t length = fld_to_int(field_text(s, *len), fd_len(*len));
    int16_t decimals = fld_to_int(field_text(s, *dec), fd_len(*dec));
    if (length < 1 || length > 255 || decimals < 0 || decimals > 255) return false;
    spec->length = uint8_t(length);
    spec->decimals = uint8_t(decimals);
    return true;
}

}  // namespace

Table* tbl_list_head() { return open_tables; }

Table* tbl_open(const char* path) {
    TableFile* file = dbf_open(path);
    if (file == nullptr) return nullptr;
    void* mem = engine_io.alloc(sizeof(Table));
    if (mem == nullptr) {
        dbf_close(file);
        db_error(DBE_NOMEM);
        return nullptr;
    }
    Table* table = new (mem) Table{};
    table->file = file;
    change_mark_finish_removal(table);
    table->recno = 1;
    table->bof = table->eof = dbf_reccount(file) == 0 ? 1 : 0;
    table->next = open_tables;
    open_tables = table;
    return table;
}

Table* tbl_create(const char* path, const FieldSpec* specs, int count) {
    TableFile* file = dbf_create(path, specs, count);
    if (file == nullptr) return nullptr;
    dbf_close(file);
    return tbl_open(path);
}

Table* tbl_create_from(const char* path, const char* structure_path) {
    TableFile* s = dbf_open(structure_path);
    if (s == nullptr) return nullptr;
    const FieldDesc* name = dbf_field(s, "FIELD_NAME");
    const FieldDesc* type = dbf_field(s, "FIELD_TYPE");
    const FieldDesc* len = dbf_field(s, "FIELD_LEN");
    const FieldDesc* dec = dbf_field(s, "FIELD_DEC");
    if (name == nullptr || type == nullptr || len == nullptr || dec == nullptr) {
        dbf_close(s);
        db_error(DBE_STRUCT);
        return nullptr;
    }
    int count = uint16_t(dbf_reccount(s));
    auto* specs = static_cast<FieldSpec*>(engine_io.alloc(sizeof(FieldSpec) * std::max(count, 1)));
    if (specs == nullptr) {
        dbf_close(s);
        db_error(DBE_NOMEM);
        return nullptr;
    }
    bool read_ok = true, sound = true;
    for (int i = 0; i < count && read_ok && sound; ++i) {
        dbf_read(s, i + 1);
        read_ok = s->record_no == i + 1;  // a failed read was reported by dbf_read
        sound = read_ok && spec_from_record(s, name, type, len, dec, &specs[i]);
    }
    dbf_close(s);
    TableFile* file = nullptr;
    if (read_ok && sound)
        file = dbf_create(path, specs, count);
    else if (read_ok)
        db_error(DBE_CREATE);  // a length or decimals no field can have
    engine_io.release(specs);
    if (file == nullptr) return nullptr;
    dbf_close(file);
    return tbl_open(path);
}

void tbl_close(Table* table) {
    if (table == nullptr) return;
    unlink_table(table);
    change_mark_close(table);
    engine_io.release(table);
}

void tbl_close_all() {
    while (open_tables != nullptr) tbl_close(open_tables);
}

void tbl_flush_all() {
    for (Table* table = open_tables; table != nullptr;) {
        Table* next = table->next;
        tbl_flush(table);
        table = next;
    }
}

const uint8_t* tbl_peek(Table* table) {
    if (table->candidate != nullptr) return table->candidate + 1;
    if (no_record(table)) return nullptr;
    const uint8_t* stored = dbf_peek(table->file, table->recno);
    return stored != nullptr ? stored + 1 : nullptr;
}

// Straight from where the record is held: the buffer or the read cache.
void tbl_read(Table* table, uint8_t* out, size_t out_size) {
    const uint8_t* data = tbl_peek(table);
    if (data == nullptr) return;  // reported
    size_t n = std::min(size_t(dbf_record_len(table->file)) - 1, out_size);
    std::memcpy(out, data, n);
    std::memset(out + n, 0, out_size - n);
}

void tbl_blank(Table* table) {
    TableFile* file = table->file;
    std::memset(file->record, ' ', dbf_record_len(file));
    file->record_no = 0;
    file->blanked = true;
}

void tbl_load(Table* table) {
    if (no_record(table)) return;
    dbf_read(table->file, table->recno);
}

char tbl_get_field(Table* table, const char* name, void* out, size_t out_size) {
    const TableFile* file = table->file;
    const FieldDesc* d = dbf_field(file, name);
    if (d == nullptr) {
        db_error(DBE_NOFIELD);
        return 0;
    }
    const uint8_t* text = field_text(file, *d);
    char type = fd_type(*d);
    switch (type) {
    case 'C':
    case 'D':
    case 'L': {
        if (out_size == 0) break;
        size_t n = fd_len(*d);
        while (n > 0 && text[n - 1] == ' ') --n;
        n = std::min(n, out_size - 1);
        std::memcpy(out, text, n);
        static_cast<char*>(out)[n] = '\0';
        break;
    }
    case 'I':
        if (out_size >= sizeof(int32_t)) {
            int32_t value = fld_to_long(text, fd_len(*d));
            std::memcpy(out, &value, sizeof value);
        }
        break;
    case 'N':
        if (out_size >= sizeof(double)) {
            double value = fld_to_double(text, fd_len(*d));
            std::memcpy(out, &value, sizeof value);
        }
        break;
    default: break;
    }
    return type;
}

void tbl_put_field(Table* table, const char* name, const void* value) {
    TableFile* file = table->file;
    const FieldDesc* d = dbf_field(file, name);
    if (d == nullptr) {
        db_error(DBE_NOFIELD);
        return;
    }
    // A buffer blanked for a new record keeps the fields already stored in it.
    if (!file->blanked) dbf_read(file, table->recno);
    char number[NUMBER_TEXT_MAX];
    int printed = 0;
    switch (fd_type(*d)) {
    case 'C':
    case 'D':
    case 'L': {
        const char* text = value != nullptr ? static_cast<const char*>(value) : "";
        store_text(file, *d, text, strnlen(text, fd_len(*d)));
        return;
    }
    case 'I': {
        if (value == nullptr) return;
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        printed = std::snprintf(number, sizeof number, "%*ld", int(fd_len(*d)), long(v));
        break;
    }
    case 'N': {
        if (value == nullptr) return;
        double v;
        std::memcpy(&v, value, sizeof v);
        printed = std::snprintf(number, sizeof number, "%*.*f", int(fd_len(*d)), int(fd_dec(*d)), v);
        break;
    }
    default: return;
    }
    if (printed < 0) return;
    store_text(file, *d, number, std::min(size_t(printed), sizeof number - 1));
}

int32_t tbl_reccount(const Table* table) { return dbf_reccount(table->file); }
int tbl_bof(const Table* table) { return table->bof; }
int tbl_eof(const Table* table) { return table->eof; }
int32_t tbl_recno(const Table* table) { return table->recno; }
int tbl_reclen(const Table* table) { return dbf_record_len(table->file); }
TableFile* tbl_file(Table* table) { return table->file; }

void tbl_prefetch(const uint8_t* bytes, size_t length) { dbf_cache_prefetch(bytes, length); }

const FieldDesc* tbl_field(const Table* table, int k) {
    const TableFile* file = table->file;
    return k >= 1 && k <= file->field_count ? &file->fields[k - 1] : nullptr;
}

IndexFile* tbl_index(const Table* table, int k) {
    return k >= 1 && k <= table->index_count && k <= TBL_MAX_INDEXES ? table->index[k] : nullptr;
}
