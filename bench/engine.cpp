// The table engine against SQLite on the card file's workloads.
//
// Both sides get the same cards: deterministic pseudo-random Shift-JIS texts
// that fill most of each field, and in the `_dup` variants half the cards
// with an empty 電話代表 and one shared 会社名１. The engine keeps the card
// table with its four indexes; SQLite one table of 22 text columns with
// four indexes on the same fields. The workloads: create, append (one
// transaction), append_flush (durable after each card), walk (name order),
// walk_opened (the same walk at once after both sides open their files again),
// extraction_count (the cards whose 電話代表 holds "123": the extraction
// filter's count against a LIKE count), seek (exact, by name), page (add a
// card, find its ordinal in name order and read its page of 19 rows, as the
// list does) and reindex. One line per workload, N and peer:
//   workload=NAME n=N peer=sqlite ours_ms=X peer_ms=Y ratio=X/Y
// Usage: bench_engine WORK_DIRECTORY [N ...]   (default N: 10000 50000)
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "cards/card_list.h"
#include "cards/card_record.h"
#include "cards/extraction_filter.h"
#include "engine/engine.h"

#include "bench/bench_support.h"
#include "bench/timing.h"

namespace {

constexpr int FLUSHED_APPENDS = 1000;
constexpr int SEEKS = 1000;
constexpr int CREATE_REPEATS = 10;
constexpr int PAGE_APPENDS = 1000;  // cards added from the list, each followed by its page

const char* const EXTRACTED = "123";  // in about one telephone number of a hundred

// ---------------------------------------------------------------------------
// Cards

bool is_telephone(CardField f) { return f >= CF_TEL_MAIN && f <= CF_FAX; }
bool is_digits(CardField f) { return f == CF_POSTCODE || f == CF_DATE || f == CF_TIME; }

// Writes no terminator and leaves the bytes after the text as they were, so the card must come in
// cleared.
void fill(CardRecord& card, CardField f, std::mt19937& rng) {
    char* text = card_field(card, f);
    int room = card_field_max(f);
    // Shortens the text by up to a fifth of the field: a room of 20 gives 16 to 20 bytes, and a
    // room below 5 is filled completely.
    int used = room - int(rng() % unsigned(room / 5 + 1));
    if (is_telephone(f) || is_digits(f)) {
        for (int k = 0; k < used; ++k)
            text[k] = (is_telephone(f) && (k == 2 || k == 7)) ? '-' : char('0' + rng() % 10);
        return;
    }
    // Stops before a character that would not fit whole: with used = 17 it writes eight two-byte
    // characters and leaves the last byte alone.
    for (int k = 0; k + 1 < used; k += 2) {  // full-width kana
        text[k] = char(0x82);
        // Trail bytes run from 0x9F to 0xF1, the 83 hiragana that follow lead byte 0x82 in
        // Shift-JIS.
        text[k + 1] = char(0x9F + rng() % 83);
    }
}

// The same n, dup and seed give the same cards on every run, so timings from different runs are
// comparable.
std::vector<CardRecord> make_cards(int n, bool dup, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<CardRecord> cards(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (int f = 0; f < CARD_FIELDS; ++f) fill(cards[size_t(i)], CardField(f), rng);
        if (dup && i % 2 == 0) {
            std::memset(card_field(cards[size_t(i)], CF_TEL_MAIN), 0, size_t(card_field_length(CF_TEL_MAIN)));
            char* company = card_field(cards[size_t(i)], CF_COMPANY1);
            // The whole field is zeroed first, since snprintf() stops at its terminator and random
            // bytes from fill() would stay behind a shorter name.
            std::memset(company, 0, size_t(card_field_length(CF_COMPANY1)));
            std::snprintf(company, size_t(card_field_length(CF_COMPANY1)), "%s", "株式会社オルネカ商事");
        }
    }
    return cards;
}

const uint8_t* bytes_of(const CardRecord& card) {
    return reinterpret_cast<const uint8_t*>(card.bytes.data());
}

// ---------------------------------------------------------------------------
// The engine

struct Ours {
    std::string dir;
    Table* t = nullptr;

    std::string path(const char* name) const { return dir + "/" + name; }
    // Leaves the table open, unlike Peer::create(), so the caller has to close it.
    void create() {
        t = tbl_create(path("VOSK.DBF").c_str(), card_schema.data(), CARD_FIELDS);
        for (const CardIndex& index : card_indexes)
            tbl_create_index(t, path(index.file).c_str(), index.key, 0);
    }
    // Opens the indexes in the order of card_indexes, the same order create() builds them in; the
    // walk selects its index by number, so the two must agree.
    void open() {
        t = tbl_open(path("VOSK.DBF").c_str());
        for (const CardIndex& index : card_indexes) tbl_open_index(t, path(index.file).c_str());
    }
    void close() {
        tbl_close(t);
        t = nullptr;
    }
};

// ---------------------------------------------------------------------------
// SQLite

struct Peer {
    std::string file;
    sqlite3* db = nullptr;

    void open() {
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(1);
        // SQLite keeps this setting per connection, not in the file, so each open has to issue it
        // again.
        sql(db, "PRAGMA synchronous=NORMAL");
    }
    // SQLite refuses to close a connection that still has prepared statements, so callers finalize
    // theirs first.
    void close() {
        sqlite3_close(db);
        db = nullptr;
    }
    void create() {
        open();
        std::string columns;
        // Columns are named by field number, as in "c0 TEXT, c1 TEXT"; the queries further down
        // rebuild the same names from the CardField value.
        for (int f = 0; f < CARD_FIELDS; ++f) columns += (f ? ", c" : "c") + std::to_string(f) + " TEXT";
        sql(db, ("CREATE TABLE cards (" + columns + ")").c_str());
        for (CardField f : INDEXED) {
            std::string n = std::to_string(int(f));
            sql(db, ("CREATE INDEX i" + n + " ON cards (c" + n + ")").c_str());
        }
        close();
    }
    sqlite3_stmt* prepare(const std::string& statement) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, statement.c_str(), -1, &s, nullptr) != SQLITE_OK) std::exit(1);
        return s;
    }
    static void bind_field(sqlite3_stmt* s, int column, const CardRecord& card, CardField f) {
        const char* text = card_field(card, f);
        // The length comes from strnlen() because a full field has no terminator. SQLITE_STATIC
        // means SQLite keeps the pointer without copying, so the card must stay alive and
        // unchanged until the statement has run.
        sqlite3_bind_text(s, column, text, int(strnlen(text, size_t(card_field_length(f)))), SQLITE_STATIC);
    }
    void insert(sqlite3_stmt* s, const CardRecord& card) {
        // SQLite numbers parameters from 1, hence f + 1.
        for (int f = 0; f < CARD_FIELDS; ++f) bind_field(s, f + 1, card, CardField(f));
        if (sqlite3_step(s) != SQLITE_DONE) std::exit(1);
        // Without the reset the statement could not take the next card's values.
        sqlite3_reset(s);
    }
    sqlite3_stmt* insert_statement() {
        std::string marks;
        for (int f = 0; f < CARD_FIELDS; ++f) marks += f ? ", ?" : "?";
        return prepare("INSERT INTO cards VALUES (" + marks + ")");
    }
    // Reads every column of the row, as the engine copies the whole card.
    static size_t read_row(sqlite3_stmt* s) {
        // Each column adds its length plus one for a non-null text, so a row of empty texts still
        // gives a total above zero. The callers rely on that when they count rows with read_row()
        // > 0.
        size_t total = 0;
        for (int f = 0; f < CARD_FIELDS; ++f)
            total += size_t(sqlite3_column_bytes(s, f)) + (sqlite3_column_text(s, f) != nullptr);
        return total;
    }
};

// ---------------------------------------------------------------------------
// Workloads

struct Timing {
    double ours = 0, peer = 0;
};

// A ratio below 1 means the engine was faster; a peer time of zero prints as 0.00 instead of
// dividing by it. The flush shows each line as its workload ends, even through a pipe.
void report(const char* workload, bool dup, int n, const Timing& t) {
    std::printf("workload=%s%s n=%d peer=sqlite ours_ms=%.1f peer_ms=%.1f ratio=%.2f\n", workload,
                dup ? "_dup" : "", n, t.ours, t.peer, t.peer > 0 ? t.ours / t.peer : 0.0);
    std::fflush(stdout);
}

// Returns the sum over all repeats, not the mean. Each repeat gets a directory of its own so that
// both sides start from no files, and both times include closing.
Timing run_create(const std::string& base) {
    Timing t;
    for (int k = 0; k < CREATE_REPEATS; ++k) {
        std::string dir = base + "/create" + std::to_string(k);
        mkdir(dir.c_str(), 0755);
        Ours ours{dir};
        double start = now_ms();
        ours.create();
        ours.close();
        t.ours += now_ms() - start;
        Peer peer{dir + "/cards.sqlite"};
        start = now_ms();
        peer.create();
        t.peer += now_ms() - start;
    }
    return t;
}

// The workloads build on one another and must stay in this order: cards 0 to n - 1 go in by
// append, the next 1000 by append_flush and the last 1000 by page. The directory must hold no
// database from an earlier run, because CREATE TABLE ends the program when the table exists; for
// the same reason a size may be given only once.
void run_variant(const std::string& base, int n, bool dup) {
    std::string dir = base + "/" + std::to_string(n) + (dup ? "dup" : "");
    mkdir(dir.c_str(), 0755);
    report("create", dup, n, run_create(dir));
    // The seed differs for each size and variant: n = 10000 gives 20000, or 20001 with duplicates.
    // That run needs 12,000 cards in all.
    std::vector<CardRecord> cards =
        make_cards(n + FLUSHED_APPENDS + PAGE_APPENDS, dup, uint32_t(n) * 2 + dup);
    Ours ours{dir};
    Peer peer{dir + "/cards.sqlite"};
    ours.create();
    ours.close();
    peer.create();

    Timing append;
    ours.open();
    double start = now_ms();
    for (int i = 0; i < n; ++i) tbl_append(ours.t, bytes_of(cards[size_t(i)]));
    // Closing is inside the measured time, as COMMIT is for SQLite, so both sides pay for writing
    // out their cards.
    ours.close();
    append.ours = now_ms() - start;
    peer.open();
    start = now_ms();
    // Without the explicit transaction SQLite would commit after each insert, which is what
    // append_flush measures.
    sql(peer.db, "BEGIN");
    sqlite3_stmt* insert = peer.insert_statement();
    for (int i = 0; i < n; ++i) peer.insert(insert, cards[size_t(i)]);
    sql(peer.db, "COMMIT");
    append.peer = now_ms() - start;
    report("append", dup, n, append);

    Timing flushed;
    ours.open();
    start = now_ms();
    for (int i = n; i < n + FLUSHED_APPENDS; ++i) {
        tbl_append(ours.t, bytes_of(cards[size_t(i)]));
        tbl_flush(ours.t);
    }
    flushed.ours = now_ms() - start;
    start = now_ms();
    // No transaction is open here, so each insert commits by itself, the counterpart of
    // tbl_flush() after each card.
    for (int i = n; i < n + FLUSHED_APPENDS; ++i) peer.insert(insert, cards[size_t(i)]);
    flushed.peer = now_ms() - start;
    sqlite3_finalize(insert);
    report("append_flush", dup, n, flushed);

    // The two totals measure different things and are not compared with each other. They give the
    // rows read a use and show that neither walk came out empty.
    size_t ours_bytes = 0, peer_bytes = 0;
    CardRecord card{};
    // Captures by reference, so the second call uses the table handle from the reopening;
    // walk_peer does the same with its connection.
    auto walk_ours = [&] {
        double begun = now_ms();
        // Order 1 is the first index opened, the name index. It stays selected after the walk, and
        // the page workload depends on it.
        tbl_set_order(ours.t, 1);
        for (tbl_go_top(ours.t); !tbl_eof(ours.t); tbl_skip(ours.t, 1)) {
            tbl_read(ours.t, reinterpret_cast<uint8_t*>(card.bytes.data()), card.bytes.size());
            ours_bytes += strnlen(card_field(card, CF_KANA), size_t(card_field_length(CF_KANA))) + 1;
        }
        return now_ms() - begun;
    };
    auto walk_peer = [&] {
        double begun = now_ms();
        // Selecting all columns makes SQLite fetch whole rows, to match tbl_read() copying the
        // whole card.
        sqlite3_stmt* rows = peer.prepare("SELECT * FROM cards ORDER BY c" + std::to_string(int(CF_KANA)));
        while (sqlite3_step(rows) == SQLITE_ROW) peer_bytes += Peer::read_row(rows);
        sqlite3_finalize(rows);
        return now_ms() - begun;
    };
    // Braced initializers are evaluated from left to right, so the engine walks first and each
    // time lands in its own member.
    Timing walk{walk_ours(), walk_peer()};
    report("walk", dup, n, walk);
    if (ours_bytes == 0 || peer_bytes == 0) std::exit(1);
    // Reopening drops what SQLite cached in its connection; the operating system may still hold
    // the file's pages in memory.
    ours.close();
    ours.open();
    peer.close();
    peer.open();
    Timing walk_opened{walk_ours(), walk_peer()};
    report("walk_opened", dup, n, walk_opened);

    Timing extraction;
    sqlite3_stmt* select = nullptr;
    // The conditions are global and still hold the previous variant's values, so they are cleared
    // before the one on the telephone number is set.
    record_clear(conditions);
    card_field_set(conditions, CF_TEL_MAIN, EXTRACTED);
    extraction_set(ours.t);
    start = now_ms();
    int32_t ours_count = tbl_count(ours.t);
    extraction.ours = now_ms() - start;
    // The filter must come off here, or the seeks and pages below would see only the matching
    // cards.
    tbl_set_filter(ours.t, nullptr);
    start = now_ms();
    select = peer.prepare("SELECT count(*) FROM cards WHERE c" + std::to_string(int(CF_TEL_MAIN)) +
                          " LIKE '%" + EXTRACTED + "%'");
    // A failed query gives -1, which no count can equal, so the check below catches it.
    int64_t peer_count = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : -1;
    sqlite3_finalize(select);
    extraction.peer = now_ms() - start;
    report("extraction_count", dup, n, extraction);
    // A time means nothing if the sides did different work, so unequal counts end the run; so does
    // zero, which would show that the condition matched nothing.
    if (ours_count != peer_count || ours_count == 0) {
        std::fprintf(stderr, "the two sides counted %d and %lld cards\n", ours_count, (long long)peer_count);
        std::exit(1);
    }

    Timing seek;
    std::mt19937 rng(7);
    std::vector<size_t> picks(SEEKS);
    // Picks come from the first n cards only, which both sides hold by now; the fixed seed repeats
    // the same picks on each run. Taking them modulo n requires n to be above zero.
    for (size_t& p : picks) p = rng() % size_t(n);
    // Goes up for each engine hit and down for each SQLite hit, so 1000 hits on both sides end at
    // 0. Any other result means that the numbers of hits differ.
    int found = 0;
    start = now_ms();
    for (size_t p : picks) {
        tbl_seek(ours.t, card_field(cards[p], CF_KANA), card_field_length(CF_KANA));
        // End of file after a seek means that the name was not found, so there is no card to read.
        if (!tbl_eof(ours.t)) {
            tbl_read(ours.t, reinterpret_cast<uint8_t*>(card.bytes.data()), card.bytes.size());
            ++found;
        }
    }
    seek.ours = now_ms() - start;
    select = peer.prepare("SELECT * FROM cards WHERE c" + std::to_string(int(CF_KANA)) + " = ?");
    start = now_ms();
    for (size_t p : picks) {
        Peer::bind_field(select, 1, cards[p], CF_KANA);
        if (sqlite3_step(select) == SQLITE_ROW) found -= Peer::read_row(select) > 0;
        // A statement that has been stepped must be reset before a new value can be bound to it.
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    seek.peer = now_ms() - start;
    report("seek", dup, n, seek);
    if (found != 0) {
        std::fprintf(stderr, "the two sides found different cards\n");
        std::exit(1);
    }

    // The list screen after adding a card: the card's ordinal, then its page
    // of rows read from the first row on.
    Timing page;
    std::string kana = "c" + std::to_string(int(CF_KANA));
    sqlite3_stmt* add = peer.insert_statement();
    // Counts the cards with a smaller name plus those with the same name added no later, the new
    // card included. That gives its ordinal from 1, with ties broken by rowid; the rows query must
    // sort the same way or the ordinal would point to another page.
    sqlite3_stmt* ordinal = peer.prepare("SELECT count(*) FROM cards WHERE " + kana + " < ?1 OR (" + kana +
                                         " = ?1 AND rowid <= ?2)");
    sqlite3_stmt* rows = peer.prepare("SELECT * FROM cards ORDER BY " + kana + ", rowid LIMIT ?1 OFFSET ?2");
    long ours_rows = 0, peer_rows = 0;
    start = now_ms();
    for (int i = n + FLUSHED_APPENDS; i < n + FLUSHED_APPENDS + PAGE_APPENDS; ++i) {
        tbl_append(ours.t, bytes_of(cards[size_t(i)]));
        int32_t k = tbl_position(ours.t);
        // Moves to the first card of the page holding ordinal k: k = 45 gives 44 / 19 * 19 + 1 =
        // 39, so the page runs from 39 to 57.
        tbl_go_position(ours.t, (k - 1) / LIST_PAGE_ROWS * LIST_PAGE_ROWS + 1);
        // The end-of-file test ends a last page that has fewer rows than a full one.
        for (int row = 0; row < LIST_PAGE_ROWS && !tbl_eof(ours.t); ++row, tbl_skip(ours.t, 1)) {
            tbl_read(ours.t, reinterpret_cast<uint8_t*>(card.bytes.data()), card.bytes.size());
            ++ours_rows;
        }
    }
    page.ours = now_ms() - start;
    start = now_ms();
    sql(peer.db, "BEGIN");  // neither side makes these cards durable
    for (int i = n + FLUSHED_APPENDS; i < n + FLUSHED_APPENDS + PAGE_APPENDS; ++i) {
        peer.insert(add, cards[size_t(i)]);
        Peer::bind_field(ordinal, 1, cards[size_t(i)], CF_KANA);
        // The rowid belongs to the connection's latest insert, so it is read straight after the
        // card goes in.
        sqlite3_bind_int64(ordinal, 2, sqlite3_last_insert_rowid(peer.db));
        if (sqlite3_step(ordinal) != SQLITE_ROW) std::exit(1);
        int64_t k = sqlite3_column_int64(ordinal, 0);
        sqlite3_reset(ordinal);
        sqlite3_bind_int(rows, 1, LIST_PAGE_ROWS);
        // OFFSET is the number of rows to skip, so it lacks the + 1 of the engine's ordinal: k =
        // 45 skips 38 rows and starts at the 39th.
        sqlite3_bind_int64(rows, 2, (k - 1) / LIST_PAGE_ROWS * LIST_PAGE_ROWS);
        while (sqlite3_step(rows) == SQLITE_ROW) peer_rows += Peer::read_row(rows) > 0;
        sqlite3_reset(rows);
    }
    sql(peer.db, "COMMIT");
    page.peer = now_ms() - start;
    sqlite3_finalize(add);
    sqlite3_finalize(ordinal);
    sqlite3_finalize(rows);
    report("page", dup, n, page);
    // Compares the rows read over all pages together, not page by page.
    if (ours_rows != peer_rows) {
        std::fprintf(stderr, "the two sides read pages of different lengths\n");
        std::exit(1);
    }

    Timing reindex;
    start = now_ms();
    tbl_reindex(ours.t);
    // The close is timed along with the rebuild, so that the engine's remaining writes count;
    // SQLite commits its REINDEX within the statement.
    ours.close();
    reindex.ours = now_ms() - start;
    start = now_ms();
    // With no name given, REINDEX rebuilds all the indexes in the database, here the four on the
    // cards.
    sql(peer.db, "REINDEX");
    reindex.peer = now_ms() - start;
    peer.close();
    report("reindex", dup, n, reindex);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_engine WORK_DIRECTORY [N ...]\n");
        return 2;
    }
    // Installed before the first engine call. The table calls above go without checks of their own
    // because an engine error ends the program here with status 1.
    db_set_error_handler(engine_failed);
    std::string base = argv[1];
    std::vector<int> sizes;
    for (int k = 2; k < argc; ++k) sizes.push_back(std::atoi(argv[k]));
    if (sizes.empty()) sizes = {10000, 50000};
    // Runs all sizes with distinct cards first, then all of them again with the duplicates.
    for (bool dup : {false, true})
        for (int n : sizes) run_variant(base, n, dup);
    return 0;
}
