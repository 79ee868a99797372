// What the start-up check of the card indexes costs: the card file of N
// cards opened as the program opens it (each index checked against the
// table before it is used), against opening the four indexes unchecked and
// against SQLite's own quick check of the same cards in one database with
// the same four indexes. Also the start after an unclean end, which builds
// all four indexes again. Files in the work directory given; best of five.
//
// Usage: bench_startup WORK_DIRECTORY [N ...]   (default N: 50000)
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "cards/card_repair.h"
#include "engine/engine.h"

#include "bench/bench_support.h"
#include "bench/timing.h"

namespace {

constexpr int REPEATS = 5;

CardRecord card_of(int i, int n) {
    CardRecord card;
    record_clear(card);
    const int k = int((long(i) * 7919) % n);  // keys in no particular order
    card_field_set(card, CF_KANA, ("か" + std::to_string(100000 + k)).c_str());
    card_field_set(card, CF_NAME, ("名前" + std::to_string(k)).c_str());
    card_field_set(card, CF_TEL_MAIN, ("03-" + std::to_string(1000000 + (k * 31) % n)).c_str());
    card_field_set(card, CF_COMPANY1, ("株式会社" + std::to_string(k % 997)).c_str());
    card_field_set(card, CF_ADDRESS1, ("東京都" + std::to_string(k % 113) + "区").c_str());
    return card;
}

void make_card_file(int n) {
    Table* t = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
    for (int i = 0; i < n; ++i) {
        CardRecord card = card_of(i, n);
        tbl_append(t, card_bytes(card));
    }
    CardRepair repair;
    card_repair_attach(t, 1, repair);
    tbl_close(t);
}

void make_peer(const char* file, int n) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file, &db) != SQLITE_OK) std::exit(1);
    std::string columns;
    for (int f = 0; f < CARD_FIELDS; ++f) columns += (f ? ", c" : "c") + std::to_string(f) + " TEXT";
    sql(db, ("CREATE TABLE cards (" + columns + ")").c_str());
    for (CardField f : INDEXED) {
        std::string c = std::to_string(int(f));
        sql(db, ("CREATE INDEX i" + c + " ON cards (c" + c + ")").c_str());
    }
    sql(db, "BEGIN");
    std::string marks;
    for (int f = 0; f < CARD_FIELDS; ++f) marks += f ? ", ?" : "?";
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO cards VALUES (" + marks + ")").c_str(), -1, &insert, nullptr);
    for (int i = 0; i < n; ++i) {
        CardRecord card = card_of(i, n);
        for (int f = 0; f < CARD_FIELDS; ++f) {
            const char* text = card_field(card, CardField(f));
            sqlite3_bind_text(insert, f + 1, text, -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sql(db, "COMMIT");
    sqlite3_close(db);
}

double open_unchecked() {
    return best_ms(REPEATS, [] {
        Table* t = tbl_open(CARD_TABLE_FILE);
        for (const CardIndex& ix : card_indexes) tbl_open_index(t, ix.file);
        tbl_close(t);
    });
}

double open_checked() {
    return best_ms(REPEATS, [] {
        CardRepair repair;
        Table* t = tbl_open(CARD_TABLE_FILE);
        card_repair_attach(t, 0, repair);
        if (repair.rebuilt != 0) std::exit(1);  // a clean file must be taken as it is
        tbl_close(t);
    });
}

// A user that ends while changing the card table: a child process rewrites
// its first card as it is (which sets the change mark) and ends without
// closing the table.
void leave_unclean() {
    pid_t child = fork();
    if (child == 0) {
        Table* t = tbl_open(CARD_TABLE_FILE);
        if (t == nullptr) _exit(1);
        std::vector<uint8_t> record(size_t(tbl_reclen(t)));
        tbl_goto(t, 1);
        tbl_read(t, record.data(), record.size());
        tbl_update(t, record.data());
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) std::exit(1);
}

// The mark of an unclean end put on the table, then the start that rebuilds.
double open_unclean() {
    return best_ms(REPEATS, [] {
        leave_unclean();
        CardRepair repair;
        Table* t = tbl_open(CARD_TABLE_FILE);
        card_repair_attach(t, 0, repair);
        if (repair.rebuilt != 0xF) std::exit(1);
        tbl_close(t);
    });
}

double peer_quick_check(const char* file) {
    return best_ms(REPEATS, [file] {
        sqlite3* db = nullptr;
        if (sqlite3_open(file, &db) != SQLITE_OK) std::exit(1);
        sql(db, "PRAGMA quick_check");
        sqlite3_close(db);
    });
}

void run(const std::string& base, int n) {
    std::string dir = base + "/startup-" + std::to_string(n);
    std::string mkdir = "mkdir -p '" + dir + "'";
    if (std::system(mkdir.c_str()) != 0 || chdir(dir.c_str()) != 0) std::exit(1);
    make_card_file(n);
    make_peer("peer.db", n);
    double plain = open_unchecked(), checked = open_checked(), peer = peer_quick_check("peer.db");
    double unclean = open_unclean();
    std::printf("start, indexes unchecked       %6d cards  %9.3f ms\n", n, plain);
    std::printf("start, indexes checked         %6d cards  %9.3f ms  (check %.3f ms)\n", n, checked,
                checked - plain);
    std::printf("sqlite open + quick_check      %6d cards  %9.3f ms  ratio checked/peer %.2f\n", n, peer,
                checked / peer);
    std::printf("start after an unclean end     %6d cards  %9.3f ms  (4 indexes rebuilt)\n", n, unclean);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_startup WORK_DIRECTORY [N ...]\n");
        return 2;
    }
    db_set_error_handler(engine_failed);
    std::vector<int> sizes;
    for (int k = 2; k < argc; ++k) sizes.push_back(std::atoi(argv[k]));
    if (sizes.empty()) sizes = {50000};
    for (int n : sizes) run(argv[1], n);
    return 0;
}
