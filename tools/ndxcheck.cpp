// ndxcheck: checks an NDX index file and, given its table, that the index
// holds every record once under its own key.
//
//   ndxcheck INDEX.NDX [TABLE.DBF]
//
// Prints one line per broken invariant and a summary. Exit status: 0 sound,
// 1 broken, 2 cannot read (or bad usage).
#include "engine/engine.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: ndxcheck INDEX.NDX [TABLE.DBF]\n"
                     "Walks the index from its root and reports every broken invariant: keys\n"
                     "out of order, separators that are not the greatest key of their left\n"
                     "subtree, entry counts above the page maximum, damaged pages. With the\n"
                     "table, also records missing from the index or in it more than once.\n"
                     "Exit status: 0 sound, 1 broken, 2 cannot read.\n");
        return 2;
    }
    IndexCheck r = tbl_check_index_file(argv[1], argc == 3 ? argv[2] : nullptr);
    for (const auto& line : r.problems) std::printf("%s: %s\n", argv[1], line.c_str());
    const char* verdict = r.status == INDEX_CHECK_SOUND ? "sound"
        : r.status == INDEX_CHECK_BROKEN                ? "BROKEN"
                                                      : "cannot read";
    std::printf("%s: %u entries, %u pages, depth %d: %s\n", argv[1], r.entries, r.pages, r.depth, verdict);
    return r.status;
}
