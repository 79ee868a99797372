// The file an export writes, opened so that a failed or stopped export can
// take back only what it made: a name that did not exist is created as a
// new regular file, and only that file, while it is still the one created,
// is removed again. A regular file that was there (named, or reached through
// a symbolic link) keeps its bytes until the export is done: the export is
// written beside it under a name of its own and renamed over it at the end
// (export_file_commit), so a full disk or ESC leaves it as it was. Anything
// else the name stood for (a FIFO, a device such as a printer or a
// terminal) is written as it is and left in place.
//
// Uses POSIX files only (export_file_posix.cpp).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

struct ExportFile {
    bool created = false;  // this export made the file
    dev_t device = 0;      // the file it made
    ino_t inode = 0;
    std::string replacing;  // a regular file that was there: the export goes to `beside` first
    std::string beside;
};

// Opens path for writing. With no_wait the open itself never waits: a FIFO
// that no one reads is refused (ENXIO) instead of waiting for a reader.
// nullptr with errno set when the name cannot be opened.
std::FILE* export_file_open(const char* path, bool no_wait, ExportFile* made);
// After the export was written whole and its file closed: puts it in the
// place of the file that was there (made durable first). False with errno
// set when it cannot (the file beside is removed then, the old one kept).
bool export_file_commit(const ExportFile& made);
// After a failed or stopped export: removes what this export wrote beside a
// file that was there, or path when this export created it and it is still
// that regular file; otherwise touches nothing.
void export_file_discard(const char* path, const ExportFile& made);
