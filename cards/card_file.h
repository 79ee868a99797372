// The card file: "VOSK.DBF" with its four indexes in the current directory.
//
// open_card_file() runs at every start-up: it installs the engine error
// handler, opens the table (or creates it when the user agrees) and attaches
// the four indexes, rebuilding any that is missing without asking. The error
// handler lets a missing file (code 3) pass and turns every other engine
// failure into an error window and an orderly fatal end.
#pragma once

#include <array>
#include <cstdint>

constexpr const char* CARD_TABLE_FILE = "VOSK.DBF";

// One card index: its file and the field name given as its key expression.
struct CardIndex {
    const char* file;
    const char* key;
};
// By SortOrder: name, telephone, company, address.
extern const std::array<CardIndex, 4> card_indexes;

// Results of open_card_file().
enum : int { CARD_FILE_FAILED = 0, CARD_FILE_OPEN = 1, CARD_FILE_DECLINED = 3 };

int open_card_file();
int create_card_file();
int attach_card_indexes(int create_all);
void card_error_handler(uint16_t code);
