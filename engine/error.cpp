// The engine's error reporting: the last code and the installed handler.
//
// Every engine failure passes through db_error(), which stores the code and
// hands it to the application's handler before the failing operation returns
// its failure value. The engine itself never prints and never ends the
// program. Uses: engine.h only.
#include "engine/engine.h"

uint16_t db_errno = 0;
uint32_t db_error_count = 0;

namespace {
ErrorHandler error_handler = nullptr;
}

void db_set_error_handler(ErrorHandler handler) { error_handler = handler; }
ErrorHandler db_error_handler() { return error_handler; }

void db_error(uint16_t code) {
    db_errno = code;
    if (code != DBE_OPEN) ++db_error_count;
    if (error_handler != nullptr) error_handler(code);
}
