// An index key's fields looked up once (internal to the engine).
//
// ndx_make_key finds the fields of the key expression by name for every key
// it builds. A plan holds what that finds (the key type and length, and
// each field's place in the record), so that keys of many records, or of
// the same index again and again, are built without the lookups; a key
// built from a plan is the one ndx_make_key builds (which itself builds
// through one).
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.h"

struct KeyPlan {
    struct Part {
        uint32_t pos, len;
    };
    static constexpr int PARTS_MAX = NDX_EXPR_MAX / 2 + 1;  // names are separated
    std::array<Part, PARTS_MAX> parts{};
    int count = 0;
    uint16_t type = 0;
    int length = 0;       // key length, at most NDX_KEY_MAX
    bool builds = false;  // false: ndx_make_key builds no key for this table
};

// The plan of the index whose header is given, for records of `file`.
KeyPlan key_plan_of(const TableFile* file, const uint8_t* index_header);
// The key of a record image (flag byte first, the file's record length) as
// ndx_make_key builds it; returns 1, or 0 when the plan builds none.
int key_plan_build(const KeyPlan& plan, const uint8_t* record, uint8_t* out);
// ndx_make_key through a plan the index keeps (made at its first use, again
// after its key was set): the key of the record in file's record buffer.
int ndx_make_key_planned(const TableFile* file, IndexFile* index, uint8_t* out);
