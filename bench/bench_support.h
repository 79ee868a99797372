// What the benchmarks against SQLite share: the fields the four card
// indexes are keyed on, an engine error handler that ends the run, and a
// SQLite statement that must succeed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cards/card_record.h"

// By sort order, as the card indexes are.
inline constexpr CardField INDEXED[] = {CF_KANA, CF_TEL_MAIN, CF_COMPANY1, CF_ADDRESS1};

inline void engine_failed(uint16_t code) {
    std::fprintf(stderr, "engine error %d\n", code);
    std::exit(1);
}

inline void sql(sqlite3* db, const char* statement) {
    char* message = nullptr;
    if (sqlite3_exec(db, statement, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", statement, message ? message : "?");
        std::exit(1);
    }
}
