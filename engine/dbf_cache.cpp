// The read cache of a table file's records. Blocks of records sit in a
// direct-mapped table of slots, block b in slot b modulo the table size.
// The table grows with the file while it is at most DBF_CACHE_BYTES_MAX of
// blocks, so up to that size every block has a slot of its own; past it
// later blocks share slots and push each other out. Room for every slot is
// reserved when the cache is made, slot after slot, and the system gives
// it as it is first written. Once the slots in use hold DBF_CACHE_LARGE_MIN,
// the room is offered large pages: a whole file read in, or walked, then
// costs a few hundred times fewer page faults and address translations.
//
// A file held whole and large enough is also read in the background: a
// few threads, each from its own part of the file on, take the blocks one
// after another, each that nobody has taken yet, and read it into its
// slot's room. Each block's state says who has it:
//
//   state    the block's room and `held` belong to
//   FREE     nobody yet
//   READING  the thread that claimed it, reading into the room
//   READ     nobody: read in, `held` records of it (0 when the read failed)
//   TAKEN    the engine's own thread; the background never touches it again
//
//   move               made by                  when
//   FREE -> READING    a thread (exchange)      it comes to the block on its round
//   FREE -> TAKEN      the engine (exchange)    it needs the block, or its slot, first
//   READING -> READ    the thread that read it  its read ended; `held` is set before
//                                               (release), then waiters are woken
//   READ -> TAKEN      the engine               it takes over what was read in; the
//                                               records not read are left to its own
//                                               read, as without the background
//
// The engine waits for a READING block to become READ before taking it;
// nothing else waits. The table of slots belongs to the engine's own thread
// alone: before it looks at, reads or writes a block it takes the block
// over (or claims it); a later block that comes to share a slot with one of
// the reading's takes that slot's block over first. A record written is
// copied in only after its block was taken over, so what is held stays
// what the file holds even when the background read the block before the
// write. Closing stops the rounds and waits for the threads, after which
// no state moves.
//
// A speed-up only: its memory, the reading in the background (a handle of
// its own on the file, reads at an offset) and the threads all come from
// engine_io, taken when the cache is made and used until it is cleared, so
// a test's stand-in reaches them. When the room is refused the table file
// reads each record from the file as it would without it; without a thread
// or a handle the engine reads every block itself; a read in the background
// that fails or comes up short is never reported: its block is read by the
// engine when it is wanted, and a failure of that read is reported as any.
//
// Uses: engine.h and dbf_cache.h; memory, threads and reads through
// engine_io.
#include "engine/dbf_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

struct DbfBlock {
    uint32_t number;  // block number + 1; 0 = slot empty
    uint32_t held;    // records held, from the block's first
};

// Who has a block of the reading in the background.
enum DbfFillState : uint8_t {
    DBF_FILL_FREE,     // nobody yet
    DBF_FILL_READING,  // the background, reading it
    DBF_FILL_READ,     // read in the background, `held` records of it
    DBF_FILL_TAKEN,    // the engine's own: the background leaves it alone
};

struct DbfCache;

// One thread of the reading in the background: it begins at block `start`.
struct DbfFillPart {
    DbfCache* cache;
    uint32_t start;
    EngineThread* thread;  // nullptr when it could not be started
};

struct DbfFill {
    EngineIo io;      // engine_io as the reading began: its handle, reads and threads
    int fd;           // a handle of its own on the file, or -1
    long first_byte;  // where record 1 begins
    int32_t count;    // records when the reading began
    uint32_t blocks;  // blocks of those records, each in the slot of its number
    std::atomic<bool> stop;
    std::atomic<uint8_t>* state;  // blocks of them
    uint32_t* held;               // blocks of them, each set before its state says READ
    std::array<DbfFillPart, DBF_CACHE_FILL_THREADS> parts;
    int32_t taken_over;  // blocks the engine took from the reading
};

struct DbfCache {
    size_t record_length;  // the file's, fixed while it is open
    uint32_t per_block;    // records in a block
    uint32_t slots;        // a power of two
    uint32_t slots_max;
    DbfBlock* table;
    uint8_t* room;  // slots_max blocks, slot after slot
    // engine_io's as the room was reserved, to offer it large pages and give it back.
    void (*map_large)(void* p, size_t n);
    void (*unmap)(void* p, size_t n);
    bool large_pages;  // the room was offered large pages
    int32_t last;      // record last given out, 0 = none
    // Where the record last given out sits: its block's slot and number, so
    // that records near it are found without a division.
    uint32_t recent_slot;
    uint32_t recent_number;  // 0 = none
    int32_t recent_first;
    DbfFill* fill;  // the reading in the background, or nullptr
};

namespace {

constexpr uint32_t DBF_CACHE_SLOTS_MIN = 4;
constexpr size_t DBF_CACHE_LARGE_MIN = size_t(4) << 20;  // two large pages
constexpr size_t CACHE_LINE = 64;                        // bytes the processor brings in at once

size_t block_bytes(const DbfCache* cache) { return size_t(cache->per_block) * cache->record_length; }

size_t room_bytes(const DbfCache* cache) { return size_t(cache->slots_max) * block_bytes(cache); }

// Grows the table so that block b has a slot of its own, as far as the
// bound allows. Blocks held sit below the old size, so they keep their slots.
bool make_room(DbfCache* cache, uint32_t b) {
    if (cache->slots > b || cache->slots == cache->slots_max) return true;
    uint32_t slots = std::max(cache->slots, std::min(DBF_CACHE_SLOTS_MIN, cache->slots_max));
    while (slots <= b && slots < cache->slots_max) slots *= 2;
    auto* table = static_cast<DbfBlock*>(std::realloc(cache->table, sizeof(DbfBlock) * slots));
    if (table == nullptr) return cache->slots != 0;  // keep sharing the slots there are
    for (uint32_t s = cache->slots; s < slots; ++s) table[s] = DbfBlock{0, 0};
    cache->table = table;
    cache->slots = slots;
    if (!cache->large_pages && size_t(slots) * block_bytes(cache) >= DBF_CACHE_LARGE_MIN) {
        cache->map_large(cache->room, room_bytes(cache));
        cache->large_pages = true;
    }
    return true;
}

// Reads in the blocks that nobody has taken, one after another from the
// part's first, round to it again (runs on a thread of the reading in the
// background).
void read_in(void* part_arg) {
    const auto* part = static_cast<const DbfFillPart*>(part_arg);
    DbfCache* cache = part->cache;
    DbfFill* fill = cache->fill;
    const size_t block = block_bytes(cache);
    for (uint32_t k = 0; k < fill->blocks && !fill->stop.load(std::memory_order_relaxed); ++k) {
        const uint32_t b = (part->start + k) % fill->blocks;
        uint8_t expected = DBF_FILL_FREE;
        if (!fill->state[b].compare_exchange_strong(expected, DBF_FILL_READING, std::memory_order_acquire))
            continue;
        const int32_t first = int32_t(b * cache->per_block) + 1;
        const size_t want = size_t(std::min<int64_t>(cache->per_block, int64_t(fill->count) - first + 1));
        long got = fill->io.read_at(fill->fd, cache->room + size_t(b) * block, want * cache->record_length,
                                     fill->first_byte + long(first - 1) * long(cache->record_length));
        fill->held[b] = got > 0 ? uint32_t(size_t(got) / cache->record_length) : 0;
        fill->state[b].store(DBF_FILL_READ, std::memory_order_release);
        fill->state[b].notify_all();
    }
}

void free_fill(DbfFill* fill) {
    if (fill->fd >= 0) fill->io.close(fill->fd);
    std::free(fill->state);
    std::free(fill->held);
    std::free(fill);
}

void stop_fill(DbfCache* cache) {
    DbfFill* fill = cache->fill;
    if (fill == nullptr) return;
    fill->stop.store(true, std::memory_order_relaxed);
    for (DbfFillPart& part : fill->parts)
        if (part.thread != nullptr) fill->io.thread_join(part.thread);
    free_fill(fill);
    cache->fill = nullptr;
}

// Starts reading the file in when it is held whole and large enough;
// without memory, a handle or a thread for it, the cache does without.
void start_fill(DbfCache* cache, const TableFile* f) {
    const int32_t count = dbf_reccount(f);
    const uint32_t blocks = uint32_t((int64_t(count) + cache->per_block - 1) / cache->per_block);
    if (size_t(count) * cache->record_length < DBF_CACHE_FILL_MIN ||
        blocks > cache->slots_max || !make_room(cache, blocks - 1) || cache->slots < blocks)
        return;
    auto* fill = static_cast<DbfFill*>(std::malloc(sizeof(DbfFill)));
    if (fill == nullptr) return;
    new (fill) DbfFill{engine_io, -1, long(dbf_header_len(f)), count, blocks, {false}, nullptr, nullptr, {}, 0};
    fill->state = static_cast<std::atomic<uint8_t>*>(std::malloc(sizeof(std::atomic<uint8_t>) * blocks));
    fill->held = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * blocks));
    if (fill->state == nullptr || fill->held == nullptr || (fill->fd = fill->io.duplicate(f->fd)) < 0) {
        free_fill(fill);
        return;
    }
    for (uint32_t b = 0; b < blocks; ++b) new (&fill->state[b]) std::atomic<uint8_t>(DBF_FILL_FREE);
    cache->fill = fill;
    // A thread for every DBF_CACHE_FILL_PART_MIN of records, as far as there
    // are processors to spare, each beginning at its own part of the file.
    const uint32_t threads = uint32_t(std::clamp<int64_t>(
        std::min<int64_t>(int64_t(size_t(count) * cache->record_length / DBF_CACHE_FILL_PART_MIN),
                          fill->io.processors() - 1),
        1, DBF_CACHE_FILL_THREADS));
    for (uint32_t i = 0; i < threads; ++i) {
        fill->parts[i] = DbfFillPart{cache, uint32_t(uint64_t(blocks) * i / threads), nullptr};
        fill->parts[i].thread = fill->io.thread_start(read_in, &fill->parts[i]);
    }
    if (fill->parts[0].thread == nullptr) stop_fill(cache);
}

// Makes block b the engine's own before the table of slots is looked at for
// it: what the background read of it is taken over (when it may be), a read
// under way waited for, and a block nobody has yet kept from the background.
void take_over(DbfCache* cache, uint32_t b) {
    DbfFill* fill = cache->fill;
    if (fill == nullptr || b >= fill->blocks) return;
    std::atomic<uint8_t>& state = fill->state[b];
    uint8_t now = state.load(std::memory_order_acquire);
    for (;;) {
        if (now == DBF_FILL_TAKEN) return;
        if (now == DBF_FILL_FREE) {
            if (state.compare_exchange_weak(now, DBF_FILL_TAKEN, std::memory_order_acquire)) return;
        } else if (now == DBF_FILL_READING) {
            state.wait(DBF_FILL_READING, std::memory_order_acquire);
            now = state.load(std::memory_order_acquire);
        } else {
            // What could not be read in is left to the engine's own read.
            cache->table[b] = DbfBlock{b + 1, fill->held[b]};
            if (fill->held[b] > 0) ++fill->taken_over;
            state.store(DBF_FILL_TAKEN, std::memory_order_relaxed);
            return;
        }
    }
}

// As take_over, but only a block already read in, without waiting.
void take_over_read(DbfCache* cache, uint32_t b) {
    DbfFill* fill = cache->fill;
    if (fill != nullptr && b < fill->blocks &&
        fill->state[b].load(std::memory_order_acquire) == DBF_FILL_READ)
        take_over(cache, b);
}

DbfCache* new_cache(const TableFile* f) {
    auto* cache = static_cast<DbfCache*>(std::malloc(sizeof(DbfCache)));
    if (cache == nullptr) return nullptr;
    *cache = DbfCache{};
    cache->record_length = std::max<size_t>(dbf_record_len(f), 1);
    cache->per_block = uint32_t(std::max<size_t>(1, DBF_CACHE_BLOCK_BYTES / cache->record_length));
    size_t most = std::max<size_t>(1, DBF_CACHE_BYTES_MAX / block_bytes(cache));
    cache->slots_max = 1;
    while (size_t(cache->slots_max) * 2 <= most) cache->slots_max *= 2;
    cache->map_large = engine_io.map_large;
    cache->unmap = engine_io.unmap;
    if ((cache->room = static_cast<uint8_t*>(engine_io.map(room_bytes(cache)))) == nullptr) {
        std::free(cache);
        return nullptr;
    }
    start_fill(cache, f);
    return cache;
}

// The slot block b would take, or nullptr when there is no table yet.
DbfBlock* slot_of(const DbfCache* cache, uint32_t b) {
    return cache->slots != 0 ? &cache->table[b & (cache->slots - 1)] : nullptr;
}

// The slot holding block b, or nullptr.
DbfBlock* holding(const DbfCache* cache, uint32_t b) {
    DbfBlock* slot = slot_of(cache, b);
    return slot != nullptr && slot->number == b + 1 ? slot : nullptr;
}

// A slot taken for block b (what it held of another block forgotten), or
// nullptr when there is no memory for the table of slots.
DbfBlock* take_slot(DbfCache* cache, uint32_t b) {
    if (!make_room(cache, b)) return nullptr;
    take_over(cache, b & (cache->slots - 1));  // the slot's room, when the reading has it
    DbfBlock* slot = slot_of(cache, b);
    if (slot->number != b + 1) *slot = DbfBlock{b + 1, 0};
    return slot;
}

// The slot's room for a whole block.
uint8_t* bytes_of(const DbfCache* cache, const DbfBlock* slot) {
    return cache->room + size_t(slot - cache->table) * block_bytes(cache);
}

int32_t first_of(const DbfCache* cache, uint32_t b) { return int32_t(b * cache->per_block) + 1; }

// Reads the block's records that the header counts; returns how many came whole.
uint32_t fill(TableFile* f, DbfBlock* slot, int32_t first) {
    const DbfCache* cache = f->cache;
    uint32_t want = uint32_t(std::min<int64_t>(cache->per_block, int64_t(dbf_reccount(f)) - first + 1));
    long offset = long(dbf_header_len(f)) + long(first - 1) * long(cache->record_length);
    long got = engine_io.seek(f->fd, offset) == offset
        ? engine_io.read(f->fd, bytes_of(cache, slot), want * cache->record_length)
        : -1;
    return got > 0 ? uint32_t(size_t(got) / cache->record_length) : 0;
}

const uint8_t* image_of(const DbfCache* cache, const DbfBlock* slot, uint32_t k) {
    return bytes_of(cache, slot) + size_t(k) * cache->record_length;
}

void prefetch_image(const DbfCache* cache, const uint8_t* image) {
    dbf_cache_prefetch(image, cache->record_length);
}

// Brings in record n's image when it is held.
void prefetch_record(const DbfCache* cache, int32_t n) {
    uint32_t b = uint32_t(n - 1) / cache->per_block;
    const DbfBlock* slot = holding(cache, b);
    uint32_t k = uint32_t(n - first_of(cache, b));
    if (slot != nullptr && k < slot->held) prefetch_image(cache, image_of(cache, slot, k));
}

// Gives out record k of the block in slot s (first record `first`); a
// record following the one given out before brings in the one ahead.
const uint8_t* give(DbfCache* cache, uint32_t s, int32_t first, uint32_t k) {
    const DbfBlock& slot = cache->table[s];
    int32_t n = first + int32_t(k);
    if (n == cache->last + 1) {
        if (k + TBL_PREFETCH_AHEAD < slot.held)
            prefetch_image(cache, image_of(cache, &slot, k + TBL_PREFETCH_AHEAD));
        else if (n <= INT32_MAX - TBL_PREFETCH_AHEAD)
            prefetch_record(cache, n + TBL_PREFETCH_AHEAD);
    }
    cache->last = n;
    cache->recent_slot = s;
    cache->recent_number = slot.number;
    cache->recent_first = first;
    return image_of(cache, &slot, k);
}

}  // namespace

const uint8_t* dbf_cache_record(TableFile* file, int32_t n, bool* read_failed) {
    *read_failed = false;
    DbfCache* cache = file->cache;
    if (cache != nullptr && cache->recent_number != 0) {  // near the last one given out
        const DbfBlock& recent = cache->table[cache->recent_slot];
        uint32_t k = uint32_t(n - cache->recent_first);
        if (recent.number == cache->recent_number && k < recent.held)
            return give(cache, cache->recent_slot, cache->recent_first, k);
    }
    if (cache == nullptr && (cache = file->cache = new_cache(file)) == nullptr) return nullptr;
    uint32_t b = uint32_t(n - 1) / cache->per_block;
    take_over(cache, b);
    DbfBlock* slot = take_slot(cache, b);
    if (slot == nullptr) return nullptr;
    int32_t first = first_of(cache, b);
    uint32_t k = uint32_t(n - first);
    if (k >= slot->held) slot->held = fill(file, slot, first);
    if (k < slot->held) return give(cache, uint32_t(slot - cache->table), first, k);
    *read_failed = true;
    return nullptr;
}

const uint8_t* dbf_cache_held(const TableFile* file, int32_t n, int32_t* run) {
    DbfCache* cache = file->cache;
    if (cache == nullptr || n < 1) return nullptr;
    uint32_t b = uint32_t(n - 1) / cache->per_block;
    take_over_read(cache, b);
    const DbfBlock* slot = holding(cache, b);
    uint32_t k = uint32_t(n - first_of(cache, b));
    if (slot == nullptr || k >= slot->held) return nullptr;
    *run = int32_t(slot->held - k);
    return image_of(cache, slot, k);
}

void dbf_cache_prefetch(const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    for (size_t at = 0; at < length; at += CACHE_LINE) __builtin_prefetch(bytes + at);
    __builtin_prefetch(bytes + length - 1);
}

void dbf_cache_wrote(TableFile* file, int32_t n, bool written) {
    if (file->cache == nullptr && (file->cache = new_cache(file)) == nullptr) return;
    DbfCache* cache = file->cache;
    uint32_t b = uint32_t(n - 1) / cache->per_block;
    take_over(cache, b);
    DbfBlock* slot = holding(cache, b);
    if (!written) {  // what the file holds there is not known
        if (slot != nullptr) slot->number = 0;
        return;
    }
    // Only a read begins a block: records appended in bulk would otherwise
    // take fresh memory for every block they fill, for records that are
    // read back, if at all, a block at a time as any others.
    if (slot == nullptr) return;
    int32_t first = first_of(cache, b);
    uint32_t k = uint32_t(n - first);
    if (k > slot->held) return;  // records before it are not held
    std::memcpy(bytes_of(cache, slot) + size_t(k) * cache->record_length, file->record, cache->record_length);
    if (k == slot->held) ++slot->held;
}

void dbf_cache_cut(TableFile* file, int32_t count) {
    DbfCache* cache = file->cache;
    if (cache == nullptr) return;
    if (cache->fill != nullptr)  // the blocks past the cut, as the file held them
        for (uint32_t b = uint32_t(count) / cache->per_block; b < cache->fill->blocks; ++b)
            take_over(cache, b);
    for (uint32_t s = 0; s < cache->slots; ++s) {
        DbfBlock& slot = cache->table[s];
        if (slot.number == 0) continue;
        int64_t kept = std::max<int64_t>(0, int64_t(count) - first_of(cache, slot.number - 1) + 1);
        if (kept < slot.held) slot.held = uint32_t(kept);
    }
}

void dbf_cache_clear(TableFile* file) {
    DbfCache* cache = file->cache;
    if (cache == nullptr) return;
    stop_fill(cache);
    cache->unmap(cache->room, room_bytes(cache));
    std::free(cache->table);
    std::free(cache);
    file->cache = nullptr;
}

int32_t dbf_cache_filled_blocks(const TableFile* file) {
    const DbfCache* cache = file->cache;
    return cache != nullptr && cache->fill != nullptr ? cache->fill->taken_over : 0;
}
