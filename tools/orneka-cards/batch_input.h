// The text of an import's input file in memory: a regular file mapped as it
// is (its pages come in as the readers reach them, on their own threads,
// and no copy is made), anything else (standard input, a pipe, a device)
// read whole. The text stays valid while the BatchInput lives.
//
// A file mapped and then cut short by another program (or unreadable on
// its disk) while it is read ends the import at once with a message and
// status 1, before anything of it counts in the card file, as a kill would.
//
// Uses POSIX files and mmap only (batch_input_posix.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct BatchInput {
    std::string read;          // what was read, when not mapped
    const char* mapped = nullptr;
    size_t mapped_size = 0;
    BatchInput() = default;
    BatchInput(const BatchInput&) = delete;
    BatchInput& operator=(const BatchInput&) = delete;
    ~BatchInput();
    std::string_view text() const { return mapped ? std::string_view(mapped, mapped_size) : read; }
};

// The whole of file (opened for reading; named name in a message), mapped
// when map_regular and it is a regular file; false when reading it failed
// (ferror).
bool batch_input_take(std::FILE* file, const std::string& name, bool map_regular, BatchInput* input);
