// The engine's error reporting: the last code and the installed handler.
//
// Every engine failure passes through db_error(), which stores the code and
// hands it to the application's handler before the failing operation returns
// its failure value. The engine itself never prints and never ends the
// program. A thread of the engine's own may hold its reports back
// (side_by_side.h). Uses: engine.h and side_by_side.h.
#include "engine/engine.h"
#include "engine/side_by_side.h"

uint16_t db_errno = 0;
uint32_t db_error_count = 0;

namespace {
ErrorHandler error_handler = nullptr;
thread_local DbHeldErrors* held_here = nullptr;
}  // namespace

void db_set_error_handler(ErrorHandler handler) { error_handler = handler; }
ErrorHandler db_error_handler() { return error_handler; }

void db_error(uint16_t code) {
    if (held_here != nullptr) {
        if (size_t(held_here->count) < held_here->codes.size()) held_here->codes[size_t(held_here->count)] = code;
        ++held_here->count;
        return;
    }
    db_errno = code;
    if (code != DBE_OPEN) ++db_error_count;
    if (error_handler != nullptr) error_handler(code);
}

DbHeldErrors* db_hold_errors(DbHeldErrors* held) {
    DbHeldErrors* before = held_here;
    held_here = held;
    return before;
}

void db_report_held(const DbHeldErrors& held) {
    const int kept = held.count < int(held.codes.size()) ? held.count : int(held.codes.size());
    for (int i = 0; i < kept; ++i) db_error(held.codes[size_t(i)]);
}
