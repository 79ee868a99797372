// Table files in the dBASE III format (.DBF): a 32-byte header, one 32-byte
// descriptor per field, 0Dh, then fixed-length records and a closing 1Ah.
//
// A TableFile keeps the header and the descriptors in memory, one record in
// its record buffer, and the records read or written in its read cache
// (dbf_cache), which every record write goes through; the header reaches
// the disk only at a flush, and only when the record count or a record
// changed. A flush makes the file durable (sync),
// then closes and reopens it; a file found under its name that is not the
// one opened (device and inode differ) is reported (14) and not used.
// Descriptors are written once, at creation.
//
// A table file is outside input. Opening checks that the header and the
// descriptors agree (at least one field, no field of length 0, the record
// length equal to 1 + the field lengths, every record the header counts
// present in the file) and reports anything else as a read error (11), so
// later record and field access stays inside the buffers.
//
// Also here: pack, zap, copy by field names, field lookup by name and the
// field-name copy used at creation.
//
// Uses: engine.h and dbf_cache.h; every file operation and allocation goes
// through engine_io.
#include "engine/dbf_cache.h"
#include "engine/convert.h"
#include "engine/dbf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr uint8_t DBF_VERSION = 0x03;
constexpr uint8_t DBF_DESC_END = 0x0D;
constexpr uint8_t DBF_EOF_MARK = 0x1A;
constexpr uint8_t DBF_LIVE = ' ';
constexpr int DBF_NAME_TEXT_MAX = DBF_NAME_SIZE - 1;  // name bytes before the NUL
constexpr int DBF_HDR_COUNT = 4;
constexpr int DBF_HDR_HEADER_LEN = 8;
constexpr int DBF_HDR_RECORD_LEN = 10;
// The change mark: the "incomplete transaction" byte of later dBASE
// versions, reserved (0) in dBASE III files, so other programs pass it by.
// While a removal is under way it says so, and the reserved bytes from 16
// hold the record being replaced by the last one.
constexpr int DBF_HDR_MARK = 14;
constexpr int DBF_HDR_REMOVING = 16;
constexpr uint8_t DBF_MARK_CLEAR = 0;
constexpr uint8_t DBF_MARK_CHANGING = 1;
constexpr uint8_t DBF_MARK_REMOVING = 2;
constexpr int DBF_DESC_TYPE = 11;
constexpr int DBF_DESC_POS = 12;
constexpr int DBF_DESC_LEN = 16;
constexpr int DBF_DESC_DEC = 17;
constexpr int DBF_FIELDS_MAX = (0xFFFF - DBF_HEADER_SIZE - 1) / DBF_DESC_SIZE;  // 16-bit header length
constexpr long DBF_RECORD_MAX = 0xFFFF;
constexpr int DBF_LOOKUP_MAX = 17;                     // longest name argument looked at by dbf_field
constexpr size_t DBF_APPEND_BYTES = size_t(64) << 10;  // records written at once by dbf_append
constexpr size_t DBF_TAIL_BYTES = size_t(64) << 10;    // appended records held back, at most

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool is_lead_byte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c; }

// Offset of record n (from 1) in the file.
long record_offset(const TableFile* f, int32_t n) {
    return long(dbf_header_len(f)) + long(n - 1) * long(dbf_record_len(f));
}

bool write_at(int fd, long offset, const void* bytes, size_t n) {
    return engine_io.seek(fd, offset) == offset && engine_io.write(fd, bytes, n) == long(n);
}

bool read_at(int fd, long offset, void* bytes, size_t n) {
    return engine_io.seek(fd, offset) == offset && engine_io.read(fd, bytes, n) == long(n);
}

TableFile* new_table_file() {
    void* mem = engine_io.alloc(sizeof(TableFile));
    if (mem == nullptr) return nullptr;
    TableFile* f = new (mem) TableFile{};
    f->fd = -1;
    return f;
}

// Frees a TableFile without writing anything to its file.
void discard(TableFile* f) {
    if (f->fd != -1) engine_io.close(f->fd);
    dbf_cache_clear(f);
    std::free(f->tail);
    if (f->fields != nullptr) engine_io.release(f->fields);
    if (f->record != nullptr) engine_io.release(f->record);
    engine_io.release(f);
}

// Gives up a half-built TableFile, then reports why.
TableFile* fail(TableFile* f, uint16_t code) {
    if (f != nullptr) discard(f);
    db_error(code);
    return nullptr;
}

// Gives up a table file being created: a partial file would not open later.
TableFile* abandon(TableFile* f, uint16_t code) {
    engine_io.close(f->fd);
    f->fd = -1;
    engine_io.remove(f->name);
    return fail(f, code);
}

// Keeps path in `name`; false when it does not fit.
bool keep_name(TableFile* f, const char* path) {
    size_t length = strnlen(path, DBF_PATH_MAX + 1);
    if (length > size_t(DBF_PATH_MAX)) return false;
    std::memcpy(f->name, path, length);
    f->name[length] = '\0';
    return true;
}

// Sets the in-memory field positions; returns 1 + the sum of the lengths.
long place_fields(TableFile* f) {
    long position = 1;
    for (int k = 0; k < f->field_count; ++k) {
        put32(f->fields[k].bytes.data() + DBF_DESC_POS, uint32_t(position));
        position += fd_len(f->fields[k]);
    }
    return position;
}

// The record buffer, with the end mark after the record, so that the last
// record and the mark go out in one write.
bool alloc_record(TableFile* f) {
    f->record = static_cast<uint8_t*>(engine_io.alloc(size_t(dbf_record_len(f)) + 1));
    if (f->record == nullptr) return false;
    std::memset(f->record, DBF_LIVE, dbf_record_len(f));
    f->record[dbf_record_len(f)] = DBF_EOF_MARK;
    return true;
}

// The descriptors of a file just read: names end within their 11 bytes, no
// field is empty, the record length agrees, and the counted records exist.
bool descriptors_sound(TableFile* f) {
    for (int k = 0; k < f->field_count; ++k) {
        f->fields[k].bytes[DBF_NAME_TEXT_MAX] = 0;
        if (fd_len(f->fields[k]) == 0) return false;
    }
    if (place_fields(f) != dbf_record_len(f)) return false;
    long size = engine_io.size(f->fd);
    long long needed = (long long)dbf_header_len(f) + (long long)dbf_reccount(f) * dbf_record_len(f);
    return size >= 0 && needed <= size;
}

bool in_range(const TableFile* f, int32_t n) {
    if (n >= 1 && n <= dbf_reccount(f)) return true;
    db_error(DBE_RECNO);
    return false;
}

}  // namespace

// Appended records held back (dbf.h): `count` records from `first`,
// back to back, with room for the end mark after the last one. A speed-up
// only: its memory comes from the C heap, and without it every record is
// written at once.
struct DbfTail {
    int32_t first;
    int32_t count;
    int32_t room;  // records it holds at most
};

namespace {

// The held records' bytes, right after the DbfTail in the same block.
uint8_t* tail_bytes(DbfTail* tail) { return reinterpret_cast<uint8_t*>(tail + 1); }

DbfTail* new_tail(const TableFile* f) {
    const size_t length = dbf_record_len(f);
    const size_t room = DBF_TAIL_BYTES / length;
    if (room < 2) return nullptr;  // nothing to gather
    auto* tail = static_cast<DbfTail*>(std::malloc(sizeof(DbfTail) + room * length + 1));
    if (tail != nullptr) *tail = DbfTail{0, 0, int32_t(room)};
    return tail;
}

// Record n's image when it is held back, else nullptr.
uint8_t* held_image(const TableFile* f, int32_t n) {
    const DbfTail* tail = f->tail;
    if (tail == nullptr || n < tail->first || n >= tail->first + tail->count) return nullptr;
    return tail_bytes(f->tail) + size_t(n - tail->first) * dbf_record_len(f);
}

// Holds the record buffer back as record n instead of writing it: when n
// is held already, or is the last record (the held ones written first when
// n does not follow them or there is no room left). False when it is to be
// written at once.
bool hold(TableFile* f, int32_t n) {
    const size_t length = dbf_record_len(f);
    if (uint8_t* held = held_image(f, n)) {
        std::memcpy(held, f->record, length);
        return true;
    }
    if (n != dbf_reccount(f) || f->fd == -1) return false;  // without a handle: reported at once
    if (f->tail == nullptr && (f->tail = new_tail(f)) == nullptr) return false;
    DbfTail* tail = f->tail;
    if (tail->count > 0 && (n != tail->first + tail->count || tail->count == tail->room) && !dbf_write_held(f))
        return false;
    // A full disk is found by the append that meets it, as when each record
    // is written at once: the room for the held records is had first.
    if (tail->count == 0 &&
        engine_io.reserve(f->fd, record_offset(f, n), long(size_t(tail->room) * length + 1)) != 0)
        return false;
    if (tail->count == 0) tail->first = n;
    std::memcpy(tail_bytes(tail) + size_t(tail->count++) * length, f->record, length);
    return true;
}

bool read_record(TableFile* f, int32_t n) {
    if (!in_range(f, n)) return false;
    if (n == f->record_no) return true;
    f->blanked = false;
    if (const uint8_t* held = held_image(f, n)) {
        std::memcpy(f->record, held, dbf_record_len(f));
        f->record_no = n;
        return true;
    }
    bool failed = false;
    if (const uint8_t* image = dbf_cache_record(f, n, &failed)) {
        std::memcpy(f->record, image, dbf_record_len(f));
        f->record_no = n;
        return true;
    }
    if (failed || !read_at(f->fd, record_offset(f, n), f->record, dbf_record_len(f))) {
        f->record_no = 0;
        db_error(DBE_READ);
        return false;
    }
    f->record_no = n;
    return true;
}

bool write_record(TableFile* f, int32_t n) {
    if (!in_range(f, n)) return false;
    f->dirty = true;
    f->blanked = false;
    if (hold(f, n)) {
        dbf_cache_wrote(f, n, true);
        f->record_no = n;
        return true;
    }
    // The last record takes the end mark with it: the flush that writes the
    // mark again then leaves the file's length as it is (a cheaper sync).
    const size_t length = size_t(dbf_record_len(f)) + (n == dbf_reccount(f) ? 1 : 0);
    bool written = write_at(f->fd, record_offset(f, n), f->record, length);
    dbf_cache_wrote(f, n, written);
    if (!written) {
        f->record_no = 0;
        db_error(DBE_WRITE);
        return false;
    }
    f->record_no = n;
    return true;
}

bool set_flag(TableFile* f, int32_t n, uint8_t flag) {
    if (!read_record(f, n)) return false;
    f->record[0] = flag;
    return write_record(f, n);
}

// The file keeps its length until the flush has written the header with the
// smaller count: cut earlier, the file would hold fewer records than the
// header on disk still counts.
void cut_after_records(TableFile* f) { f->dirty = true; }

// Cuts whatever follows the end mark, once the header counting the records
// is durable.
void cut_tail(TableFile* f) {
    long end = record_offset(f, dbf_reccount(f) + 1) + 1;
    long size = engine_io.size(f->fd);
    if (size <= end) return;
    if (engine_io.truncate(f->fd, end) != 0)
        db_error(DBE_WRITE);
    else
        f->cut_unsynced = true;
}

// Records the file holds whole (a failed append leaves part of one at the
// end), or -1 when the file's size is not known.
long records_held(const TableFile* f) {
    long size = engine_io.size(f->fd);
    if (size < 0) return -1;
    if (size < long(dbf_header_len(f))) return 0;
    return (size - long(dbf_header_len(f))) / long(dbf_record_len(f));
}

// Makes the records durable, then writes the header (with today's date) and
// the end mark; false when an error was reported. The records are made
// durable before the header that counts them is written, and the header
// never counts a record that a failed write left incomplete, so after a
// power cut or a full disk the file still opens with every record written
// before. The header's own sync follows (write_changes).
bool write_header_after_records(TableFile* f) {
    dbf_write_held(f);  // a failure is reported, and the count below leaves them out
    if (engine_io.sync(f->fd) != 0) {
        db_error(DBE_WRITE);
        return false;
    }
    f->cut_unsynced = false;
    long held = records_held(f);
    if (held >= 0 && held < dbf_reccount(f)) dbf_set_reccount(f, int32_t(held));
    // The header with the smaller count completes a removal under way.
    if (f->header[DBF_HDR_MARK] == DBF_MARK_REMOVING) {
        f->header[DBF_HDR_MARK] = DBF_MARK_CHANGING;
        std::fill_n(f->header.data() + DBF_HDR_REMOVING, 4, uint8_t(0));
    }
    int year = 0, month = 0, day = 0;
    engine_io.today(&year, &month, &day);
    f->header[1] = uint8_t(std::clamp(year - 1900, 0, 255));
    f->header[2] = uint8_t(month);
    f->header[3] = uint8_t(day);
    if (!write_at(f->fd, 0, f->header.data(), DBF_HEADER_SIZE)) {
        db_error(DBE_WRITE);
        return false;
    }
    // The end mark, and the cut after it, end the file after the counted
    // records: nothing past them stays held.
    dbf_cache_cut(f, dbf_reccount(f));
    const uint8_t mark = DBF_EOF_MARK;
    if (!write_at(f->fd, record_offset(f, dbf_reccount(f) + 1), &mark, 1)) {
        db_error(DBE_WRITE);
        return false;
    }
    return true;
}

void after_header_synced(TableFile* f) {
    f->dirty = false;
    cut_tail(f);
}

// Writes what changed, and makes it durable.
void write_changes(TableFile* f) {
    if (!f->dirty || !write_header_after_records(f)) return;
    if (engine_io.sync(f->fd) != 0) {
        db_error(DBE_WRITE);
        return;
    }
    after_header_synced(f);
}

std::string_view stored_name(const FieldDesc& d) { return {fd_name(d), strnlen(fd_name(d), DBF_NAME_SIZE)}; }

// Field of `file` whose stored name equals `name` byte for byte.
const FieldDesc* namesake(const TableFile* file, std::string_view name) {
    for (int k = 0; k < file->field_count; ++k)
        if (stored_name(file->fields[k]) == name) return &file->fields[k];
    return nullptr;
}

bool is_numeric(char type) { return type == 'N' || type == 'I'; }

void copy_fields(const TableFile* from, TableFile* to) {
    std::memset(to->record, DBF_LIVE, dbf_record_len(to));
    for (int k = 0; k < to->field_count; ++k) {
        const FieldDesc& target = to->fields[k];
        const FieldDesc* source = namesake(from, stored_name(target));
        if (source == nullptr) continue;
        size_t m = std::min(fd_len(*source), fd_len(target));
        const uint8_t* src = from->record + fd_pos(*source);
        uint8_t* dst = to->record + fd_pos(target);
        if (is_numeric(fd_type(target)))
            std::memcpy(dst + fd_len(target) - m, src + fd_len(*source) - m, m);
        else
            std::memcpy(dst, src, m);
    }
}

}  // namespace

int32_t dbf_reccount(const TableFile* file) { return int32_t(get32(file->header.data() + DBF_HDR_COUNT)); }
void dbf_set_reccount(TableFile* file, int32_t count) {
    put32(file->header.data() + DBF_HDR_COUNT, uint32_t(count));
}
uint16_t dbf_header_len(const TableFile* file) { return get16(file->header.data() + DBF_HDR_HEADER_LEN); }
uint16_t dbf_record_len(const TableFile* file) { return get16(file->header.data() + DBF_HDR_RECORD_LEN); }

TableFile* dbf_open(const char* path) {
    if (path == nullptr) return fail(nullptr, DBE_OPEN);
    TableFile* f = new_table_file();
    if (f == nullptr) return fail(nullptr, DBE_NOMEM);
    if (!keep_name(f, path)) return fail(f, DBE_OPEN);
    f->fd = engine_io.open(path, 0);
    if (f->fd < 0) return fail(f, DBE_OPEN);
    f->identified = engine_io.identify(f->fd, &f->identity) == 0;
    if (!read_at(f->fd, 0, f->header.data(), DBF_HEADER_SIZE)) return fail(f, DBE_READ);
    uint16_t header_len = dbf_header_len(f);
    if (header_len < DBF_HEADER_SIZE + 1 + DBF_DESC_SIZE || dbf_reccount(f) < 0) return fail(f, DBE_READ);
    f->field_count = uint16_t((header_len - DBF_HEADER_SIZE - 1) / DBF_DESC_SIZE);
    f->fields = static_cast<FieldDesc*>(engine_io.alloc(sizeof(FieldDesc) * f->field_count));
    if (f->fields == nullptr) return fail(f, DBE_NOMEM);
    if (!read_at(f->fd, DBF_HEADER_SIZE, f->fields, sizeof(FieldDesc) * f->field_count))
        return fail(f, DBE_READ);
    if (!descriptors_sound(f)) return fail(f, DBE_READ);
    if (!alloc_record(f)) return fail(f, DBE_NOMEM);
    f->found_marked = f->marked = f->header[DBF_HDR_MARK] != 0;
    f->errors_at_mark = db_error_count;
    // A save cut short can leave a record after the counted ones, which a
    // reader that reads to the end of the file would take for a card: the
    // next flush cuts it.
    if (f->found_marked && engine_io.size(f->fd) > record_offset(f, dbf_reccount(f) + 1) + 1) f->dirty = true;
    return f;
}

TableFile* dbf_create(const char* path, const FieldSpec* specs, int count) {
    if (path == nullptr || specs == nullptr || count < 1 || count > DBF_FIELDS_MAX)
        return fail(nullptr, DBE_CREATE);
    long record_len = 1;
    for (int k = 0; k < count; ++k) {
        if (specs[k].length == 0) return fail(nullptr, DBE_CREATE);
        record_len += specs[k].length;
    }
    if (record_len > DBF_RECORD_MAX) return fail(nullptr, DBE_CREATE);

    TableFile* f = new_table_file();
    if (f == nullptr) return fail(nullptr, DBE_NOMEM);
    if (!keep_name(f, path)) return fail(f, DBE_CREATE);
    f->fd = engine_io.open(path, 1);
    if (f->fd < 0) return fail(f, DBE_CREATE);
    f->identified = engine_io.identify(f->fd, &f->identity) == 0;

    f->header.fill(0);
    f->header[0] = DBF_VERSION;
    put16(f->header.data() + DBF_HDR_HEADER_LEN, uint16_t(DBF_DESC_SIZE * count + DBF_HEADER_SIZE + 1));
    if (!write_at(f->fd, 0, f->header.data(), DBF_HEADER_SIZE)) return abandon(f, DBE_WRITE);

    f->field_count = uint16_t(count);
    f->fields = static_cast<FieldDesc*>(engine_io.alloc(sizeof(FieldDesc) * count));
    if (f->fields == nullptr) return abandon(f, DBE_NOMEM);
    for (int k = 0; k < count; ++k) {
        auto& d = f->fields[k].bytes;
        d.fill(0);
        dbf_copy_name(d.data(), specs[k].name);
        d[DBF_DESC_TYPE] = uint8_t(specs[k].type);
        d[DBF_DESC_LEN] = specs[k].length;
        d[DBF_DESC_DEC] = specs[k].decimals;
    }
    const uint8_t tail[2] = {DBF_DESC_END, DBF_EOF_MARK};
    if (engine_io.write(f->fd, f->fields, sizeof(FieldDesc) * count) != long(sizeof(FieldDesc) * count) ||
        engine_io.write(f->fd, tail, sizeof tail) != long(sizeof tail))
        return abandon(f, DBE_WRITE);
    // A file created over an older one keeps nothing of it.
    if (engine_io.truncate(f->fd, DBF_DESC_SIZE * count + DBF_HEADER_SIZE + 2) != 0)
        return abandon(f, DBE_WRITE);

    put16(f->header.data() + DBF_HDR_RECORD_LEN, uint16_t(record_len));
    place_fields(f);
    if (!alloc_record(f)) return abandon(f, DBE_NOMEM);
    f->dirty = true;
    return f;
}

namespace {

constexpr int DBF_FD_REPLACED = -2;

// Opens the file by `name` again: a handle, -1 when it cannot be opened, or
// DBF_FD_REPLACED (reported) when the file found there is not the one first
// opened: another program renamed a file over it, and writing the header
// of this one into it would wreck that file.
int open_again(TableFile* file) {
    int fd = engine_io.open(file->name, 0);
    if (fd < 0 || !file->identified) return fd < 0 ? -1 : fd;
    FileIdentity found{};
    if (engine_io.identify(fd, &found) == 0 && found == file->identity) return fd;
    engine_io.close(fd);
    db_error(DBE_REPLACED);
    return DBF_FD_REPLACED;
}

// Takes fd (from open_again) as the file's handle; without one the file
// cannot be read, cached records included.
void take_handle(TableFile* file, int fd) {
    file->fd = fd >= 0 ? fd : -1;
    if (file->fd == -1) dbf_cache_clear(file);
}

// Opens the file again by name after an earlier reopen failed.
void reopen(TableFile* file) { take_handle(file, open_again(file)); }

// Writes what changed, or reports that it cannot be written.
void write_or_report(TableFile* file) {
    if (file->fd == -1 && file->dirty) reopen(file);
    if (file->fd != -1)
        write_changes(file);
    else if (file->dirty)
        db_error(DBE_WRITE);
}

}  // namespace

void dbf_close(TableFile* file) {
    if (file == nullptr) return;
    write_or_report(file);
    discard(file);
}

void dbf_flush(TableFile* file) {
    if (file == nullptr) return;
    write_or_report(file);
    // The file by its name is opened before the handle is given up, so that
    // a file found replaced leaves the engine with the one it opened.
    const int again = open_again(file);
    if (again == DBF_FD_REPLACED) return;
    if (file->fd != -1) engine_io.close(file->fd);
    take_handle(file, again);
}

void dbf_commit(TableFile* file) {
    if (file != nullptr) write_or_report(file);
}

namespace {

// Writes the mark (and the record of a removal) into the header as it
// stands on disk: a record count not yet written waits for the flush that
// makes its records durable. Synced when the mark is set.
int write_mark(TableFile* file, uint8_t mark, int32_t removing) {
    file->header[DBF_HDR_MARK] = mark;
    put32(file->header.data() + DBF_HDR_REMOVING, uint32_t(removing));
    if (file->fd == -1) reopen(file);
    std::array<uint8_t, DBF_HEADER_SIZE> image{};
    // A cleared mark must not reach the disk before the cut of the file.
    const bool cut_durable = mark != DBF_MARK_CLEAR || !file->cut_unsynced || file->fd == -1 ||
        engine_io.sync(file->fd) == 0;
    if (cut_durable) file->cut_unsynced = false;
    if (cut_durable && file->fd != -1 && read_at(file->fd, 0, image.data(), DBF_HEADER_SIZE)) {
        image[DBF_HDR_MARK] = mark;
        put32(image.data() + DBF_HDR_REMOVING, uint32_t(removing));
        if (write_at(file->fd, 0, image.data(), DBF_HEADER_SIZE) &&
            (mark == DBF_MARK_CLEAR || engine_io.sync(file->fd) == 0)) {
            if (!file->marked && mark != DBF_MARK_CLEAR) file->errors_at_mark = db_error_count;
            file->marked = mark != DBF_MARK_CLEAR;
            return 1;
        }
    }
    db_error(DBE_WRITE);
    return 0;
}

}  // namespace

int dbf_set_mark(TableFile* file, int on) {
    return write_mark(file, on ? DBF_MARK_CHANGING : DBF_MARK_CLEAR, 0);
}

int dbf_mark_removal(TableFile* file, int32_t n) { return write_mark(file, DBF_MARK_REMOVING, n); }

int32_t dbf_removal_pending(const TableFile* file) {
    if (file->header[DBF_HDR_MARK] != DBF_MARK_REMOVING) return 0;
    int32_t n = int32_t(get32(file->header.data() + DBF_HDR_REMOVING));
    return n >= 1 && n <= dbf_reccount(file) ? n : 0;
}

void dbf_read(TableFile* file, int32_t n) { read_record(file, n); }

const uint8_t* dbf_peek(TableFile* file, int32_t n) {
    if (!in_range(file, n)) return nullptr;
    if (n == file->record_no) return file->record;
    if (const uint8_t* held = held_image(file, n)) return held;
    bool failed = false;
    if (const uint8_t* image = dbf_cache_record(file, n, &failed)) return image;
    if (failed) {
        db_error(DBE_READ);
        return nullptr;
    }
    return read_record(file, n) ? file->record : nullptr;
}

const uint8_t* dbf_peek_held(const TableFile* file, int32_t n, int32_t* run) {
    int32_t count = dbf_reccount(file);
    if (n < 1 || n > count) return nullptr;
    if (n == file->record_no) {
        *run = 1;
        return file->record;
    }
    const uint8_t* image = held_image(file, n);
    if (image != nullptr)
        *run = file->tail->first + file->tail->count - n;
    else if ((image = dbf_cache_held(file, n, run)) == nullptr)
        return nullptr;
    // Records past the count, or from the one in the buffer on, are not the cache's to give.
    int32_t end = std::min(n + *run, count + 1);
    if (file->record_no > n && file->record_no < end) end = file->record_no;
    *run = end - n;
    return image;
}

void dbf_write(TableFile* file, int32_t n) { write_record(file, n); }

bool dbf_copy_data(TableFile* file, int32_t from, int32_t to) {
    const uint8_t* source = dbf_peek(file, from);
    if (source == nullptr) return false;  // reported
    const size_t length = size_t(dbf_record_len(file)) - 1;
    auto* data = static_cast<uint8_t*>(engine_io.alloc(length));
    if (data == nullptr) {
        db_error(DBE_NOMEM);
        return false;
    }
    std::memcpy(data, source + 1, length);
    bool copied = read_record(file, to);
    if (copied) {
        std::memcpy(file->record + 1, data, length);
        copied = write_record(file, to);
    }
    engine_io.release(data);
    return copied;
}

void dbf_append(TableFile* file, const uint8_t* data, int32_t count) {
    if (!dbf_write_held(file)) return;
    const size_t length = dbf_record_len(file);
    const size_t per_write = std::max<size_t>(1, DBF_APPEND_BYTES / length);
    uint8_t* block = static_cast<uint8_t*>(engine_io.alloc(per_write * length + 1));  // + the end mark
    if (block == nullptr) {
        db_error(DBE_NOMEM);
        return;
    }
    for (int32_t done = 0; done < count;) {
        const int32_t n = int32_t(std::min<size_t>(per_write, size_t(count - done)));
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* image = block + size_t(i) * length;
            image[0] = DBF_LIVE;
            std::memcpy(image + 1, data + size_t(done + i) * (length - 1), length - 1);
        }
        // The count covers the records before they are written, as for one
        // record (the cache holds records up to the count).
        const int32_t first = dbf_reccount(file) + 1;
        dbf_set_reccount(file, first + n - 1);
        file->dirty = true;
        file->blanked = false;
        block[size_t(n) * length] = DBF_EOF_MARK;  // after the last record, as write_record does
        const bool written = write_at(file->fd, record_offset(file, first), block, size_t(n) * length + 1);
        for (int32_t i = 0; i < n; ++i) {  // the cache learns them from the record buffer
            std::memcpy(file->record, block + size_t(i) * length, length);
            dbf_cache_wrote(file, first + i, written);
        }
        file->record_no = written ? first + n - 1 : 0;
        if (!written) {  // none of this write's records is counted
            dbf_set_reccount(file, first - 1);
            db_error(DBE_WRITE);
            break;
        }
        done += n;
    }
    engine_io.release(block);
}
void dbf_delete(TableFile* file, int32_t n) { set_flag(file, n, DBF_DELETED); }
void dbf_recall(TableFile* file, int32_t n) { set_flag(file, n, DBF_LIVE); }

int dbf_is_deleted(TableFile* file, int32_t n) {
    const uint8_t* stored = dbf_peek(file, n);
    return stored != nullptr && stored[0] == DBF_DELETED ? 1 : 0;
}

void dbf_pack(TableFile* file) {
    int32_t count = dbf_reccount(file);
    int32_t kept = 0;
    for (int32_t r = 1; r <= count; ++r) {
        if (!read_record(file, r)) return;
        if (file->record[0] == DBF_DELETED) continue;
        ++kept;
        if (kept != r && !write_record(file, kept)) return;
    }
    dbf_set_reccount(file, kept);
    file->dirty = true;
    file->record_no = 0;
    file->blanked = false;
    cut_after_records(file);
}

void dbf_zap(TableFile* file) {
    if (file->tail != nullptr) file->tail->count = 0;
    dbf_set_reccount(file, 0);
    file->record_no = 0;
    file->blanked = false;
    file->dirty = true;
    cut_after_records(file);
}

void dbf_copy(TableFile* from, TableFile* to) {
    int32_t count = dbf_reccount(from);
    dbf_set_reccount(to, count);
    to->dirty = true;
    for (int32_t j = 1; j <= count; ++j) {
        if (!read_record(from, j)) return;
        copy_fields(from, to);
        if (!write_record(to, j)) return;
    }
    cut_after_records(to);
}

const FieldDesc* dbf_field(const TableFile* file, const char* name) {
    if (file == nullptr || name == nullptr) return nullptr;
    std::array<char, DBF_LOOKUP_MAX> key{};
    size_t length = strnlen(name, key.size());
    std::memcpy(key.data(), name, length);
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(key[i]);
        if (is_lead_byte(c))
            ++i;  // both bytes of a double-byte character stay as they are
        else
            key[i] = char(upper(c));
    }
    return namesake(file, std::string_view(key.data(), length));
}

void dbf_copy_name(uint8_t* to, const char* from) {
    std::memset(to, 0, DBF_NAME_SIZE);
    size_t length = from == nullptr ? 0 : strnlen(from, DBF_NAME_SIZE);
    size_t i = 0;
    while (i < length && i < size_t(DBF_NAME_TEXT_MAX)) {
        uint8_t c = uint8_t(from[i]);
        if (is_lead_byte(c)) {
            // A double-byte character is copied whole or not at all.
            if (i + 2 > length || i + 2 > size_t(DBF_NAME_TEXT_MAX)) break;
            to[i] = c;
            to[i + 1] = uint8_t(from[i + 1]);
            i += 2;
        } else {
            to[i++] = upper(c);
        }
    }
}

bool dbf_write_held(TableFile* file) {
    DbfTail* tail = file->tail;
    if (tail == nullptr || tail->count == 0) return true;
    const int32_t first = tail->first;
    const int32_t last = std::min(first + tail->count - 1, dbf_reccount(file));
    tail->count = 0;
    if (last < first) return true;  // removed again meanwhile
    const size_t length = dbf_record_len(file);
    const size_t bytes = size_t(last - first + 1) * length;
    // The last record takes the end mark with it, as write_record does.
    const bool ends = last == dbf_reccount(file);
    uint8_t* held = tail_bytes(tail);
    if (ends) held[bytes] = DBF_EOF_MARK;
    if (write_at(file->fd, record_offset(file, first), held, bytes + (ends ? 1 : 0))) return true;
    for (int32_t n = first; n <= last; ++n) dbf_cache_wrote(file, n, false);
    if (file->record_no >= first && file->record_no <= last) file->record_no = 0;
    db_error(DBE_WRITE);
    return false;
}
