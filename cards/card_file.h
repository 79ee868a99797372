// The card file: "VOSK.DBF" with its four indexes in the current directory.
//
// open_card_file() runs at every start-up: it installs the engine error
// handler, takes the card file's lock (a second program refuses with a
// message), opens the table (or, only when there is none, creates it when
// the user agrees) and attaches the four indexes, rebuilding without asking
// any that is missing, damaged, built on another key or left behind by an
// unclean end (card_repair.h). The error handler lets a missing file (code
// 3) pass and turns every other engine failure into an error window and an
// orderly fatal end.
#pragma once

#include <array>
#include <cstdint>

#include "cards/card_repair.h"

// Results of open_card_file().
enum : int { CARD_FILE_FAILED = 0, CARD_FILE_OPEN = 1, CARD_FILE_DECLINED = 3, CARD_FILE_IN_USE = 4 };

int open_card_file();
int create_card_file();
int attach_card_indexes(int create_all);
void card_error_handler(uint16_t code);
