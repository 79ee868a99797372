// External sort: index build by run-and-merge sort and bulk load, and the
// sort of a whole table file by one field.
//
// One work buffer of at most 48 KiB (halved while memory is short, down to
// 3 KiB) holds one run at a time; runs are sorted in memory, written to a
// work file and merged pairwise between two work files until one run is
// left. An index is then bulk-loaded from the sorted stream, bottom-up, so
// that every page is full except along the right edge; pages are completed
// in the order of their numbers, so a few at a time reach the file in one
// write. Work files are named after the target ("$$1", "$$2") and removed on
// every path out.
//
// The indexes of a table are built side by side when there are several to
// build (ndx_build_all): each build has its own buffer and work files
// anyway, so each gets a thread and a scratch of its own, reads the records
// where the table's read cache holds them (all of them, or else through a
// handle of its own on the table), and holds its reports until all are done
// (side_by_side.h).
//
// Uses: engine.h, ndx_cache.h (the page image and the page cache of the
// index layer), side_by_side.h, and dbf_cache.h for the records it holds;
// the host's threads through engine_io; every file operation and
// allocation goes through engine_io.
#include "engine/dbf_cache.h"
#include "engine/side_by_side.h"
#include "engine/ndx_cache.h"
#include "engine/sort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t SORT_BUFFER_MAX = 0xC000;
constexpr uint32_t SORT_BUFFER_MIN = 0x0C00;
constexpr int SORT_READ_AHEAD = 4096;
constexpr uint32_t SORT_LOAD_PAGES = 16;  // index pages written by the bulk load at once

uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Item comparison: a function and the data it needs.
struct ItemOrder {
    int (*compare)(const ItemOrder& order, const uint8_t* a, const uint8_t* b);
    int key_offset;
    int key_length;
};

int sign(int c) { return (c > 0) - (c < 0); }

int by_record(const uint8_t* a, const uint8_t* b) {
    int32_t ra = int32_t(get32(a)), rb = int32_t(get32(b));
    return (ra > rb) - (ra < rb);
}

int char_items(const ItemOrder& o, const uint8_t* a, const uint8_t* b) {
    int c = sign(std::memcmp(a + 4, b + 4, size_t(o.key_length)));
    return c ? c : by_record(a, b);
}

// Doubles in a total order (no field text reads as NaN, but key bytes are
// not trusted to keep the sort well defined).
int numeric_items(const ItemOrder&, const uint8_t* a, const uint8_t* b) {
    double x, y;
    std::memcpy(&x, a + 4, 8);
    std::memcpy(&y, b + 4, 8);
    bool nx = std::isnan(x), ny = std::isnan(y);
    int c = nx || ny ? (nx > ny) - (nx < ny) : (x > y) - (x < y);
    return c ? c : by_record(a, b);
}

int integer_items(const ItemOrder&, const uint8_t* a, const uint8_t* b) {
    int32_t x, y;
    std::memcpy(&x, a + 4, 4);
    std::memcpy(&y, b + 4, 4);
    int c = (x > y) - (x < y);
    return c ? c : by_record(a, b);
}

int field_bytes(const ItemOrder& o, const uint8_t* a, const uint8_t* b) {
    return sign(std::memcmp(a + o.key_offset, b + o.key_offset, size_t(o.key_length)));
}

// What the in-memory sort of one run works in besides the buffer: the
// items' numbers, and room for the item a cycle of moves starts with.
struct SortScratch {
    uint16_t* rank;  // SORT_BUFFER_MAX entries
    uint8_t* held;   // SORT_BUFFER_MAX / 3 bytes
};
constexpr size_t SORT_SCRATCH_BYTES = SORT_BUFFER_MAX * sizeof(uint16_t) + SORT_BUFFER_MAX / 3;

// The scratch of builds on the engine's own thread.
SortScratch own_scratch() {
    static uint16_t rank[SORT_BUFFER_MAX];
    static uint8_t held[SORT_BUFFER_MAX / 3];
    return SortScratch{rank, held};
}

// Sorts count items of size bytes in place: their numbers are sorted first,
// then every item moves once along the cycles of that permutation. P never
// exceeds S (items are at least one byte) and an item fits a third of S.
void sort_items(uint8_t* base, size_t count, int size, const ItemOrder& order, const SortScratch& scratch) {
    uint16_t* rank = scratch.rank;
    uint8_t* held = scratch.held;
    if (count < 2 || count > SORT_BUFFER_MAX || size_t(size) > SORT_BUFFER_MAX / 3) return;
    for (size_t i = 0; i < count; ++i) rank[i] = uint16_t(i);
    auto item = [&](size_t i) { return base + i * size_t(size); };
    if (order.compare == char_items) {
        size_t kl = size_t(order.key_length);
        std::sort(rank, rank + count, [&](uint16_t a, uint16_t b) {
            int c = std::memcmp(item(a) + 4, item(b) + 4, kl);
            return c != 0 ? c < 0 : by_record(item(a), item(b)) < 0;
        });
    } else {
        std::sort(rank, rank + count,
                  [&](uint16_t a, uint16_t b) { return order.compare(order, item(a), item(b)) < 0; });
    }
    // Position i receives item rank[i]; a finished position gets rank[i] = i.
    for (size_t start = 0; start < count; ++start) {
        if (rank[start] == start) continue;
        std::memcpy(held, item(start), size_t(size));
        size_t to = start;
        for (size_t from = rank[to]; from != start; to = from, from = rank[to]) {
            std::memcpy(item(to), item(from), size_t(size));
            rank[to] = uint16_t(to);
        }
        std::memcpy(item(to), held, size_t(size));
        rank[to] = uint16_t(to);
    }
}

bool read_all(int fd, void* buf, size_t n) {
    if (engine_io.read(fd, buf, n) != long(n)) {
        db_error(DBE_READ);
        return false;
    }
    return true;
}

bool write_all(int fd, const void* buf, size_t n) {
    if (engine_io.write(fd, buf, n) != long(n)) {
        db_error(DBE_WRITE);
        return false;
    }
    return true;
}

bool seek_to(int fd, long offset, uint16_t code) {
    if (engine_io.seek(fd, offset) != offset) {
        db_error(code);
        return false;
    }
    return true;
}

// The two work files and the buffer of one sort; released on every path.
struct SortWork {
    char names[2][DBF_PATH_MAX + 8] = {};
    int fd[2] = {-1, -1};
    uint8_t* buffer = nullptr;
    // The buffer's size S, halved while memory is short; the merge reads it.
    // Each sort has its own, so that builds can run side by side.
    uint32_t buffer_size = SORT_BUFFER_MAX;
    SortRun* runs = nullptr;
    uint32_t run_count = 0;
    uint32_t per_buffer = 0;  // items per buffer (P)

    SortWork() = default;
    SortWork(const SortWork&) = delete;
    SortWork& operator=(const SortWork&) = delete;
    ~SortWork() {
        if (buffer) engine_io.release(buffer);
        if (runs) engine_io.release(runs);
        for (int i = 1; i >= 0; --i) {
            if (fd[i] < 0) continue;
            engine_io.close(fd[i]);
            engine_io.remove(names[i]);
        }
    }
};

bool open_work_files(SortWork& work, const char* target) {
    static const char* const extensions[2] = {"$$1", "$$2"};
    for (int i = 0; i < 2; ++i) {
        if (!sort_work_name(work.names[i], sizeof work.names[i], target, extensions[i]) ||
            (work.fd[i] = engine_io.open(work.names[i], ENGINE_OPEN_SCRATCH)) < 0) {
            db_error(DBE_TEMPFILE);
            return false;
        }
    }
    return true;
}

// The run table and the largest buffer memory allows, halving from 48 KiB.
bool allocate_buffer(SortWork& work, uint32_t record_count, int item_size) {
    uint32_t& sort_buffer_size = work.buffer_size;
    sort_buffer_size = SORT_BUFFER_MAX;
    for (;;) {
        work.per_buffer = sort_buffer_size / uint32_t(item_size);
        // A buffer that cannot hold one item in each third cannot merge.
        if (sort_buffer_size / 3 / uint32_t(item_size) == 0) {
            db_error(DBE_NOMEM);
            return false;
        }
        work.run_count = record_count == 0 ? 1 : (record_count - 1) / work.per_buffer + 1;
        void* runs = engine_io.alloc(sizeof(SortRun) * work.run_count);
        if (!runs) {
            db_error(DBE_NOMEM);
            return false;
        }
        std::memset(runs, 0, sizeof(SortRun) * work.run_count);
        work.runs = static_cast<SortRun*>(runs);
        work.buffer = static_cast<uint8_t*>(engine_io.alloc(sort_buffer_size));
        if (work.buffer) return true;
        engine_io.release(work.runs);
        work.runs = nullptr;
        sort_buffer_size /= 2;
        if (sort_buffer_size < SORT_BUFFER_MIN) {
            db_error(DBE_NOMEM);
            return false;
        }
    }
}

// Merges runs a and b of work file `from` into `to` at its current position,
// by `compare(x, y)` (> 0: y goes first). Returns 0, or 1 after reporting an
// error.
template <typename Compare>
int merge_with(int from, int to, SortRun a, SortRun b, uint8_t* buffer, uint32_t buffer_size, int item_size,
               Compare compare) {
    uint32_t third = buffer_size / 3;
    uint32_t per_area = third / uint32_t(item_size);
    uint8_t* area[2] = {buffer, buffer + third};
    uint8_t* out = buffer + 2 * third;
    SortRun run[2] = {a, b};
    uint32_t held[2] = {0, 0}, taken[2] = {0, 0}, out_count = 0;
    uint64_t total = uint64_t(a.count) + b.count;
    for (uint64_t done = 0; done < total; ++done) {
        for (int s = 0; s < 2; ++s) {
            if (taken[s] < held[s] || run[s].count == 0) continue;
            uint32_t n = run[s].count < per_area ? run[s].count : per_area;
            if (!seek_to(from, long(run[s].offset), DBE_READ) ||
                !read_all(from, area[s], size_t(n) * item_size))
                return 1;
            run[s].offset += n * uint32_t(item_size);
            run[s].count -= n;
            held[s] = n;
            taken[s] = 0;
        }
        bool a_empty = taken[0] == held[0], b_empty = taken[1] == held[1];
        const uint8_t* first_a = area[0] + size_t(taken[0]) * item_size;
        const uint8_t* first_b = area[1] + size_t(taken[1]) * item_size;
        int s = a_empty || (!b_empty && compare(first_a, first_b) > 0) ? 1 : 0;
        std::memcpy(out + size_t(out_count) * item_size, s ? first_b : first_a, size_t(item_size));
        ++taken[s];
        if (++out_count == per_area) {
            if (!write_all(to, out, size_t(out_count) * item_size)) return 1;
            out_count = 0;
        }
    }
    return out_count && !write_all(to, out, size_t(out_count) * item_size) ? 1 : 0;
}

// Merges runs a and b of work file `from` into `to` in the item order.
int sort_merge(int from, int to, SortRun a, SortRun b, uint8_t* buffer, uint32_t buffer_size, int item_size,
               const ItemOrder& order) {
    if (order.compare == char_items) {  // char_items without its set-up for each pair
        const size_t kl = size_t(order.key_length);
        return merge_with(from, to, a, b, buffer, buffer_size, item_size, [kl](const uint8_t* x, const uint8_t* y) {
            int c = std::memcmp(x + 4, y + 4, kl);
            return c != 0 ? c : by_record(x, y);
        });
    }
    return merge_with(from, to, a, b, buffer, buffer_size, item_size,
                      [&order](const uint8_t* x, const uint8_t* y) { return order.compare(order, x, y); });
}

// Copies a run unchanged from `from` to the current position of `to`.
bool copy_run(SortWork& work, int from, int to, SortRun run, int item_size) {
    if (!seek_to(from, long(run.offset), DBE_READ)) return false;
    for (uint32_t left = run.count; left > 0;) {
        uint32_t n = left < work.per_buffer ? left : work.per_buffer;
        if (!read_all(from, work.buffer, size_t(n) * item_size) ||
            !write_all(to, work.buffer, size_t(n) * item_size))
            return false;
        left -= n;
    }
    return true;
}

// Merge passes until one run is left. `prefix` writes what precedes the runs
// in a destination (nothing for an index build). Returns the index (0 or 1)
// of the work file holding the result, or -1 after an error.
template <typename Prefix>
int merge_passes(SortWork& work, int item_size, const ItemOrder& order, Prefix prefix) {
    int source = 0;
    uint32_t runs = work.run_count;
    while (runs > 1) {
        int from = work.fd[source], to = work.fd[1 - source];
        if (!seek_to(to, 0, DBE_WRITE) || !prefix(to)) return -1;
        for (uint32_t i = 0; i < runs / 2; ++i) {
            SortRun a = work.runs[2 * i], b = work.runs[2 * i + 1];
            if (sort_merge(from, to, a, b, work.buffer, work.buffer_size, item_size, order)) return -1;
            work.runs[i] = SortRun{a.count + b.count, a.offset};
        }
        if (runs % 2) {
            SortRun last = work.runs[runs - 1];
            if (!copy_run(work, from, to, last, item_size)) return -1;
            work.runs[runs / 2] = last;
        }
        source = 1 - source;
        runs = (runs + 1) / 2;
    }
    return source;
}

// Records the table's read cache holds one after another: `count` images
// from `images` on, a record length apart.
struct RecordSpan {
    const uint8_t* images;
    int32_t count;
};

// Reads the table's records sequentially: from spans held in memory when
// given, else from `fd` (positioned at the first), in blocks when memory
// allows, else one at a time into `single` (a record-length buffer).
struct RecordReader {
    int fd;
    uint16_t reclen;
    uint8_t* single;
    const RecordSpan* spans;
    uint8_t* block = nullptr;
    uint32_t block_records = 0, held = 0, next = 0;
    const uint8_t* span_next = nullptr;
    int32_t span_left = 0;

    RecordReader(const TableFile* f, int table_fd, uint8_t* one, const RecordSpan* in_memory)
        : fd(table_fd), reclen(dbf_record_len(f)), single(one), spans(in_memory) {
        block_records = reclen ? 32768 / reclen : 0;
        if (spans == nullptr && block_records > 1)
            block = static_cast<uint8_t*>(engine_io.alloc(block_records * reclen));
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader() {
        if (block) engine_io.release(block);
    }

    // The next record's image, valid until the next call, or nullptr after
    // a short read; `left` counts the records still to be read, so a block
    // never reads past the last one.
    const uint8_t* read_next(uint32_t left) {
        if (spans != nullptr) {
            if (span_left == 0) {
                span_next = spans->images;
                span_left = spans->count;
                ++spans;
            }
            const uint8_t* image = span_next;
            span_next += reclen;
            --span_left;
            return image;
        }
        if (!block) return read_all(fd, single, reclen) ? single : nullptr;
        if (next == held) {
            uint32_t n = left < block_records ? left : block_records;
            if (!read_all(fd, block, size_t(n) * reclen)) return nullptr;
            held = n;
            next = 0;
        }
        return block + size_t(next++) * reclen;
    }
};

// Key kind and length from the expression; 0 when it cannot be a key.
struct KeyLayout {
    int kind = -1;  // -1 none yet, else NDX_KEY_CHAR / NUMERIC / INTEGER
    int length = 0;
    bool bad = false;
};

void add_key_field(const FieldDesc& field, void* context) {
    auto& k = *static_cast<KeyLayout*>(context);
    int kind;
    switch (fd_type(field)) {
    case 'C': kind = NDX_KEY_CHAR; break;
    case 'D': kind = NDX_KEY_CHAR; break;
    case 'N': kind = NDX_KEY_NUMERIC; break;
    case 'I': kind = NDX_KEY_INTEGER; break;
    default: k.bad = true; return;
    }
    if (k.kind != -1 && k.kind != kind) k.bad = true;
    k.kind = kind;
    if (kind == NDX_KEY_CHAR) k.length += fd_type(field) == 'D' ? 8 : fd_len(field);
    if (kind == NDX_KEY_NUMERIC) k.length = 8;
    if (kind == NDX_KEY_INTEGER) k.length = 4;
}

// Where one build reads the table and sorts its runs. A build on the
// engine's own thread reads through the table's handle, into its record
// buffer when no block can be had; one beside others has its own of each.
struct BuildSource {
    int table_fd;
    uint8_t* record;  // record-length bytes
    SortScratch scratch;
    const RecordSpan* spans;  // every record, held in memory; or nullptr
};

// Keys are built straight from the record images as read, through the
// key's plan; a record whose key cannot be built gets a key of zeros.
bool write_runs_of_keys(SortWork& work, TableFile* file, IndexFile* index, const ItemOrder& order,
                        int item_size, const BuildSource& source) {
    const KeyPlan plan = key_plan_of(file, index->header.data());
    uint32_t count = uint32_t(dbf_reccount(file));
    if (source.spans == nullptr && !seek_to(source.table_fd, dbf_header_len(file), DBE_READ)) return false;
    RecordReader reader(file, source.table_fd, source.record, source.spans);
    uint32_t read = 0;
    for (uint32_t j = 0; j < work.run_count; ++j) {
        uint32_t n = count - read < work.per_buffer ? count - read : work.per_buffer;
        work.runs[j] = SortRun{n, read * uint32_t(item_size)};
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* record = reader.read_next(count - read - i);
            if (record == nullptr) return false;
            uint8_t* item = work.buffer + size_t(i) * item_size;
            put32(item, read + i + 1);
            if (!key_plan_build(plan, record, item + 4)) std::memset(item + 4, 0, size_t(item_size - 4));
        }
        read += n;
        sort_items(work.buffer, n, item_size, order, source.scratch);
        if (!write_all(work.fd[0], work.buffer, size_t(n) * item_size)) return false;
    }
    return true;
}

// The key layout of an index's expression; false (13 reported) when it
// cannot be a key.
bool key_layout_of(const TableFile* file, const IndexFile* index, KeyLayout* layout) {
    if (!ndx_key_fields(file, ndx_expression(index), add_key_field, layout) || layout->bad ||
        layout->length > NDX_KEY_MAX) {
        db_error(DBE_KEYEXPR);
        return false;
    }
    return true;
}

// One index build, as ndx_build describes it.
void build(TableFile* file, IndexFile* index, const BuildSource& source) {
    KeyLayout layout;
    if (!key_layout_of(file, index, &layout)) return;
    ndx_set_key(index, uint16_t(layout.kind), uint16_t(layout.length));
    int kl = ndx_key_length(index);
    int item_size = kl + 4;
    SortWork work;
    if (!open_work_files(work, index->name)) return;
    ItemOrder order{char_items, 4, kl};
    if (layout.kind == NDX_KEY_NUMERIC) order.compare = numeric_items;
    if (layout.kind == NDX_KEY_INTEGER) order.compare = integer_items;
    uint32_t count = uint32_t(dbf_reccount(file) > 0 ? dbf_reccount(file) : 0);
    if (!allocate_buffer(work, count, item_size)) return;
    bool runs_written = write_runs_of_keys(work, file, index, order, item_size, source);
    if (source.record == file->record) file->record_no = 0;
    if (!runs_written) return;
    int result = merge_passes(work, item_size, order, [](int) { return true; });
    if (result < 0 || !seek_to(work.fd[result], 0, DBE_READ)) return;
    ndx_load(index, work.fd[result], count, item_size);
}

// Builds side by side: each on a thread of its own with its own handle on
// the table, its own scratch and record buffer, and its reports held, to be
// made in slot order once all are done, as one build after another would
// have made them.
constexpr int32_t SORT_SIDE_BY_SIDE_MIN = 1024;  // records; fewer are built one after another

struct BuildJob {
    TableFile* file = nullptr;
    IndexFile* index = nullptr;
    BuildSource source{-1, nullptr, {}, nullptr};
    uint8_t* memory = nullptr;  // scratch, then the record buffer
    DbHeldErrors errors;
};

void run_job(void* arg) {
    auto* job = static_cast<BuildJob*>(arg);
    DbHeldErrors* outer = db_hold_errors(&job->errors);
    build(job->file, job->index, job->source);
    db_hold_errors(outer);
}

bool same_work_files(const IndexFile* a, const IndexFile* b) {
    char x[DBF_PATH_MAX + 8], y[DBF_PATH_MAX + 8];
    return std::strcmp(a->name, b->name) == 0 ||
        (sort_work_name(x, sizeof x, a->name, "$$1") && sort_work_name(y, sizeof y, b->name, "$$1") &&
         std::strcmp(x, y) == 0);
}

// Side by side only through the host's own file access (a stand-in a test
// put in place may count or fail calls, and is not made for threads), for
// indexes with files and work files of their own.
bool side_by_side(const TableFile* file, IndexFile* const* indexes, int count) {
    static const EngineIo host = engine_io_posix();
    if (count < 2 || count > TBL_MAX_INDEXES || dbf_reccount(file) < SORT_SIDE_BY_SIDE_MIN ||
        engine_io.processors() < 2 || engine_io.open != host.open || engine_io.read != host.read ||
        engine_io.write != host.write || engine_io.seek != host.seek || engine_io.alloc != host.alloc)
        return false;
    for (int k = 0; k < count; ++k) {
        for (int j = 0; j < k; ++j)
            if (same_work_files(indexes[j], indexes[k])) return false;
    }
    return true;
}

// A job's own handle, scratch and record buffer; false when one cannot be had.
bool prepare(BuildJob& job, TableFile* file, IndexFile* index, const RecordSpan* spans) {
    job.file = file;
    job.index = index;
    job.source.spans = spans;
    job.memory = static_cast<uint8_t*>(engine_io.alloc(SORT_SCRATCH_BYTES + dbf_record_len(file)));
    if (job.memory == nullptr) return false;
    job.source.scratch = SortScratch{reinterpret_cast<uint16_t*>(job.memory),
                                     job.memory + SORT_BUFFER_MAX * sizeof(uint16_t)};
    job.source.record = job.memory + SORT_SCRATCH_BYTES;
    if (spans != nullptr) return true;
    job.source.table_fd = engine_io.open(file->name, 0);
    return job.source.table_fd >= 0;
}

// Record r's image when the read cache holds it, or else, in a cache made
// already for a file it holds whole, once r's block is read in (as the
// blocks appended since the cache was made); nullptr when it is not held.
const uint8_t* held_or_read_in(TableFile* file, int32_t r, int32_t* run) {
    if (const uint8_t* images = dbf_cache_held(file, r, run)) return images;
    const size_t bytes = size_t(dbf_reccount(file)) * dbf_record_len(file);
    bool failed = false;
    if (file->cache == nullptr || bytes > DBF_CACHE_BYTES_MAX || dbf_cache_record(file, r, &failed) == nullptr)
        return nullptr;
    return dbf_cache_held(file, r, run);
}

// Every record of the table as spans of the images its read cache holds,
// when it holds them all (the file's own bytes: what the cache holds is
// what the file holds); nullptr when it does not, or without memory for the
// list. The list is released with engine_io.release.
RecordSpan* spans_held(TableFile* file) {
    const int32_t total = dbf_reccount(file);
    uint32_t spans = 0;
    for (int32_t r = 1, run = 0; r <= total; r += run, ++spans)
        if (held_or_read_in(file, r, &run) == nullptr) return nullptr;
    if (spans == 0) return nullptr;
    auto* list = static_cast<RecordSpan*>(engine_io.alloc(sizeof(RecordSpan) * spans));
    if (list == nullptr) return nullptr;
    uint32_t k = 0;
    for (int32_t r = 1, run = 0; r <= total && k < spans; r += run, ++k) {
        const uint8_t* images = dbf_cache_held(file, r, &run);
        if (images == nullptr) break;
        run = std::min(run, total - r + 1);
        list[k] = RecordSpan{images, run};
    }
    return list;
}

void release(BuildJob& job) {
    if (job.source.table_fd >= 0) engine_io.close(job.source.table_fd);
    if (job.memory != nullptr) engine_io.release(job.memory);
}

// Runs the prepared jobs, all but the first on threads of their own (on
// this one when a thread cannot be had).
void run_side_by_side(std::array<BuildJob, TBL_MAX_INDEXES>& jobs, int count) {
    std::array<SideJob, TBL_MAX_INDEXES> side{};
    for (int k = 0; k < count; ++k) side[size_t(k)] = SideJob{run_job, &jobs[size_t(k)]};
    side_by_side_run(side.data(), count);
}

}  // namespace

int sort_work_name(char* out, size_t size, const char* path, const char* extension) {
    // Only a dot in the last path component starts an extension.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    size_t keep = dot ? size_t(dot - path) : std::strlen(path);
    size_t ext = std::strlen(extension);
    if (keep + 1 + ext + 1 > size) return 0;
    std::memcpy(out, path, keep);
    out[keep] = '.';
    std::memcpy(out + keep + 1, extension, ext + 1);
    return 1;
}

void ndx_build(TableFile* file, IndexFile* index) {
    dbf_write_held(file);  // the records are read from the file
    build(file, index, BuildSource{file->fd, file->record, own_scratch(), nullptr});
}

void ndx_build_all(TableFile* file, IndexFile* const* indexes, int count) {
    if (count <= 0) return;
    dbf_write_held(file);  // the records are read from the file
    std::array<BuildJob, TBL_MAX_INDEXES> jobs;
    bool ready = side_by_side(file, indexes, count);
    RecordSpan* spans = ready ? spans_held(file) : nullptr;
    for (int k = 0; ready && k < count; ++k) ready = prepare(jobs[size_t(k)], file, indexes[k], spans);
    if (ready) run_side_by_side(jobs, count);
    for (int k = 0; k < count && k < TBL_MAX_INDEXES; ++k) release(jobs[size_t(k)]);
    if (spans != nullptr) engine_io.release(spans);
    if (!ready) {
        for (int k = 0; k < count; ++k)
            build(file, indexes[k], BuildSource{file->fd, file->record, own_scratch(), nullptr});
        return;
    }
    file->record_no = 0;
    for (int k = 0; k < count; ++k) db_report_held(jobs[size_t(k)].errors);
}

// ---------------------------------------------------------------------------
// Bulk load

namespace {

struct Loader {
    IndexFile* index;
    int fd;
    int item_size;
    uint32_t remaining;
    uint32_t next_page = 1;
    uint32_t last_page = 0;
    uint8_t last_key[NDX_KEY_MAX] = {};
    bool have_last_key = false;
    bool failed = false;
    uint8_t ahead[SORT_READ_AHEAD] = {};
    size_t ahead_held = 0, ahead_next = 0;
    // Pages are completed in the order of their numbers: consecutive ones
    // reach the file together.
    uint8_t staged[SORT_LOAD_PAGES * NDX_PAGE_SIZE] = {};
    uint32_t staged_first = 0, staged_count = 0;

    bool write_staged() {
        if (staged_count == 0) return true;
        long offset = long(staged_first) * NDX_PAGE_SIZE;
        size_t bytes = size_t(staged_count) * NDX_PAGE_SIZE;
        staged_count = 0;
        if (engine_io.seek(index->fd, offset) != offset ||
            engine_io.write(index->fd, staged, bytes) != long(bytes)) {
            db_error(DBE_WRITE);
            return false;
        }
        for (uint32_t i = 0; i * NDX_PAGE_SIZE < bytes; ++i)
            ndx_cache_put(index, staged_first + i, staged + i * NDX_PAGE_SIZE);
        return true;
    }
    bool write_page(const IndexPage* b) {
        if (staged_count == SORT_LOAD_PAGES && !write_staged()) return false;
        if (staged_count == 0) staged_first = b->page_no;
        ndx_page_canonical(index, b, staged + size_t(staged_count++) * NDX_PAGE_SIZE);
        return true;
    }

    // Reads one item into entry bytes 4 onwards (record number, key).
    bool read_item(uint8_t* to) {
        if (ahead_next == ahead_held) {
            size_t per = sizeof ahead / size_t(item_size);
            size_t n = remaining < per ? remaining : per;
            if (!read_all(fd, ahead, n * item_size)) return false;
            ahead_held = n * item_size;
            ahead_next = 0;
        }
        std::memcpy(to, ahead + ahead_next, size_t(item_size));
        ahead_next += size_t(item_size);
        return true;
    }

    bool same_as_last(const uint8_t* key) {
        index->key = last_key;
        return ndx_compare(index, key, ndx_key_length(index)) == 0;
    }

    void build_page(int level) {
        int g = ndx_entry_size(index), kl = ndx_key_length(index), m = ndx_max_entries(index);
        IndexPage* b = ndx_new_page(index, 0);
        if (!b) {
            failed = true;
            return;
        }
        uint8_t* data = b->bytes;
        int i = 0;
        if (level == 0) {
            while (i < m && remaining > 0) {
                uint8_t* entry = data + 4 + i * g;
                if (!read_item(entry + 4)) {
                    failed = true;
                    return;
                }
                --remaining;
                if (ndx_unique(index) && have_last_key && same_as_last(entry + 8)) continue;
                put32(entry, 0);
                std::memcpy(last_key, entry + 8, size_t(kl));
                have_last_key = true;
                ++i;
            }
            put32(data + 4 + i * g, 0);
        } else {
            if (last_page == 0) build_page(level - 1);
            while (!failed && i < m && remaining > 0) {
                uint8_t* entry = data + 4 + i * g;
                put32(entry, last_page);
                put32(entry + 4, 0);
                std::memcpy(entry + 8, last_key, size_t(kl));
                last_page = 0;
                index->current = b;
                build_page(level - 1);
                ++i;
            }
            if (failed) return;
            put32(data + 4 + i * g, last_page);
        }
        data[0] = uint8_t(i);
        data[1] = uint8_t(i >> 8);
        data[2] = data[3] = 0;
        b->page_no = next_page++;
        if (!write_page(b)) {
            failed = true;
            return;
        }
        last_page = b->page_no;
        index->current = b->parent;
    }
};

}  // namespace

void ndx_load(IndexFile* index, int work_fd, uint32_t count, int item_size) {
    index->unsynced = true;  // cut and written anew
    if (engine_io.truncate(index->fd, 0) != 0) {
        db_error(DBE_WRITE);
        return;
    }
    // Pages of the old tree held in level buffers or the cache are gone.
    for (IndexPage* b = index->levels; b; b = b->child) b->page_no = 0;
    ndx_cache_clear(index);
    Loader loader{index, work_fd, item_size, count};
    int level = 0;
    do {
        index->current = nullptr;
        loader.build_page(level++);
    } while (!loader.failed && loader.remaining > 0);
    if (!loader.failed) loader.write_staged();
    index->current = nullptr;
    uint8_t* h = index->header.data();
    put32(h + 0, loader.last_page);
    put32(h + 4, loader.next_page);
    index->dirty = true;
}

// ---------------------------------------------------------------------------
// Table sort

void dbf_sort(TableFile* file, const char* target, const char* field_name) {
    dbf_write_held(file);  // the records are read from the file
    const FieldDesc* field = dbf_field(file, field_name);
    if (!field) {
        db_error(DBE_NOFIELD);
        return;
    }
    int reclen = dbf_record_len(file);
    if (fd_pos(*field) + fd_len(*field) > uint32_t(reclen)) {
        db_error(DBE_READ);
        return;
    }
    ItemOrder order{field_bytes, int(fd_pos(*field)), fd_len(*field)};
    SortWork work;
    if (!open_work_files(work, target)) return;
    uint32_t count = uint32_t(dbf_reccount(file) > 0 ? dbf_reccount(file) : 0);
    if (!allocate_buffer(work, count, reclen)) return;
    uint16_t header_len = dbf_header_len(file);
    // Header, descriptors and 0Dh, padded to the stored header length so
    // that the records land where the header says.
    size_t descriptors = sizeof(FieldDesc) * file->field_count;
    size_t padding =
        header_len > DBF_HEADER_SIZE + descriptors + 1 ? header_len - (DBF_HEADER_SIZE + descriptors + 1) : 0;
    auto prefix = [&](int fd) {
        static const uint8_t end_of_fields = 0x0D;
        static const uint8_t zeros[DBF_DESC_SIZE] = {};
        return write_all(fd, file->header.data(), DBF_HEADER_SIZE) &&
            write_all(fd, file->fields, descriptors) && write_all(fd, &end_of_fields, 1) &&
            write_all(fd, zeros, padding < sizeof zeros ? padding : sizeof zeros);
    };
    if (!prefix(work.fd[0]) || !seek_to(file->fd, header_len, DBE_READ)) return;
    uint32_t read = 0;
    for (uint32_t j = 0; j < work.run_count; ++j) {
        uint32_t n = count - read < work.per_buffer ? count - read : work.per_buffer;
        work.runs[j] = SortRun{n, header_len + read * uint32_t(reclen)};
        if (!read_all(file->fd, work.buffer, size_t(n) * reclen)) return;
        sort_items(work.buffer, n, reclen, order, own_scratch());
        if (!write_all(work.fd[0], work.buffer, size_t(n) * reclen)) return;
        read += n;
    }
    file->record_no = 0;
    int result = merge_passes(work, reclen, order, prefix);
    if (result < 0) return;
    static const uint8_t end_of_file = 0x1A;
    long end = long(header_len) + long(count) * reclen;
    if (!seek_to(work.fd[result], end, DBE_WRITE) || !write_all(work.fd[result], &end_of_file, 1)) return;
    engine_io.close(work.fd[result]);
    work.fd[result] = -1;
    engine_io.remove(target);
    engine_io.rename(work.names[result], target);
}
