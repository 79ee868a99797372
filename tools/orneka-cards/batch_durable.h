// Making what a file holds durable ahead of the one who writes it: a large
// import syncs the records it appended while it still has other work to do,
// so that the card file's own flush, which must sync them before writing
// the header that counts them, later finds little left to wait for. Only
// ever an earlier sync of bytes written already; it changes no write and no
// order of writes, and a failure is left to the flush, which reports it.
//
// Uses POSIX files only (batch_durable_posix.cpp).
#pragma once

// Syncs the data of the file at path; nothing said when it cannot.
void batch_sync_ahead(const char* path);
