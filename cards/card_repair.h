// The card file without any screen: the check of its presence,
// and the opening of its four indexes such that they agree with the table.
// Used by the program's start-up (card_file.cpp) and by the batch tool.
//
// The table "VOSK.DBF" is the truth; the four indexes are derived from it.
// An index is attached as it is only when the engine's check of it
// (tbl_check_index) finds it trustworthy: its file reads as a sound tree,
// its key is the one field it is named for, at that field's length, with
// duplicates allowed, and it holds one entry for each record of the table,
// each naming a different one of them and holding that record's key. Any other
// index, and every index when the table carries the change mark of a user
// that ended while changing it (tbl_unclean), is built again from the table
// without asking. A table that cannot be read is not repaired: the engine
// reports it (code 11), as it reports a failed build (5, 12, 13).
//
// The check reports no engine error about an index (one found wanting is
// rebuilt instead); everything else reaches the installed error handler as
// usual.
//
// Uses: the engine and the card record's schema; no toolkit.
#pragma once

#include <array>
#include <cstdint>

#include "cards/card_record.h"
#include "engine/engine.h"

// What card_repair_attach did.
struct CardRepair {
    std::array<uint16_t, CARD_INDEXES> numbers{};  // index number of each SortOrder
    int rebuilt = 0;                               // bit n: index n was built from the table
    int failed = -1;                               // SortOrder of the index not built, or -1
};

// True when the card table does not exist at all (the creation question is
// asked only then); a file that exists but cannot be opened is not missing.
bool card_table_missing();

// Attaches the four indexes to the open card table in SortOrder, each one
// checked and rebuilt when needed (with create_all, all four are built
// without looking at their files). Indexes built are flushed at once, so a
// program killed later leaves them complete. Returns 1, or 0 when an index
// could be neither opened nor built (out.failed tells which; the ones
// before it stay attached).
int card_repair_attach(Table* table, int create_all, CardRepair& out);

// card_repair_attach with create_all, without its flush: the four indexes
// built from the table and attached, and nothing of the table written, so
// that records appended since the last flush are not yet counted on the
// disk (the change mark stays set). The caller's tbl_flush makes them
// count; after a failure (0, out.failed as above), nothing is flushed.
int card_repair_build(Table* table, CardRepair& out);

// Results of card_repair_open.
enum : int { CARD_REPAIR_FAILED = 0, CARD_REPAIR_READY = 1, CARD_REPAIR_MISSING = 3 };

// The card table of the current directory opened with its four indexes
// attached through card_repair_attach; nullptr with *result MISSING when
// there is no table, FAILED when it cannot be opened or an index cannot be
// built (the table is then closed again).
Table* card_repair_open(CardRepair& out, int* result);
