// The file an export writes, opened so that a failed or stopped export can
// take back only what it made: a name that did not exist is created as a
// new regular file, and only that file, while it is still the one created,
// is removed again. Anything else the name already stood for (a regular
// file, a symbolic link and what it points to, a FIFO, a device such as a
// printer or a terminal) is written as it is and left in place.
//
// Uses POSIX files only (export_file_posix.cpp).
#pragma once

#include <sys/types.h>

#include <cstdio>

struct ExportFile {
    bool created = false;  // this export made the file
    dev_t device = 0;      // the file it made
    ino_t inode = 0;
};

// Opens path for writing (an existing regular file is emptied first). With
// no_wait the open itself never waits: a FIFO that no one reads is refused
// (ENXIO) instead of waiting for a reader. nullptr with errno set when the
// name cannot be opened.
std::FILE* export_file_open(const char* path, bool no_wait, ExportFile* made);
// After a failed or stopped export: removes path when this export created
// it and it is still that regular file; otherwise touches nothing.
void export_file_discard(const char* path, const ExportFile& made);
