// Soundness check of an NDX index file, independent of the tree code that
// writes it: reads the file page by page from the root and lists every broken
// invariant. Used by the ndxcheck tool and by tests after changes to an index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int { NDX_CHECK_SOUND = 0, NDX_CHECK_BROKEN = 1, NDX_CHECK_UNREADABLE = 2 };

struct NdxCheckResult {
    int status = NDX_CHECK_SOUND;
    uint32_t entries = 0;               // leaf entries reached from the root
    uint32_t pages = 0;                 // tree pages reached from the root
    int depth = 0;                      // levels from the root to the leaves
    std::vector<std::string> problems;  // one line each, empty when sound
};

// Checks the index at index_path. With table_path (may be nullptr), also
// checks that every record of that table is in the index exactly once, under
// the key its fields give, and that no entry names a record beyond the table.
NdxCheckResult ndx_check(const char* index_path, const char* table_path);
