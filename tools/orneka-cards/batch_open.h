// The card file as the batch tool holds it: "VOSK.DBF" and its four indexes
// in the working directory, opened without a screen. An engine failure is
// remembered instead of ending the program, so every command can name the
// file and the reason and end with status 1.
#pragma once

#include <cstdint>
#include <string>

// True when the card file cannot be changed here: its folder or its table
// cannot be written by this user (permissions, a read-only file system).
bool batch_read_only();
// Takes the card file's lock (one user per card file); false with the
// reason when another program holds it or it cannot be taken, or when the
// card file is read-only here.
bool batch_lock(std::string* why);
// For the commands that only read: the lock as above where the card file
// can be changed; where it is read-only, a shared lock (other readers may
// have it too, the program or a command that changes it may not) and the
// engine's files opened for reading only. Given back by batch_unlock (or
// batch_close).
bool batch_lock_for_reading(std::string* why);
void batch_unlock();
// Takes the lock, opens the card table and attaches the four indexes (each
// checked and built again from the table when it cannot be trusted, as at
// the program's start-up); sets card_table and order_index. False with the
// reason in *why (the lock given back).
bool batch_open(std::string* why);
// The same for the commands that only read, with batch_lock_for_reading: a
// read-only card file that needs mending (an index to build again) is
// refused with the reason.
bool batch_open_for_reading(std::string* why);
// The two steps of batch_open: the lock and the table alone (card_table
// set, no index attached), then the four indexes, checked as above. False
// with the reason (the card file closed, the lock given back).
bool batch_open_table(std::string* why);
bool batch_attach_indexes(std::string* why);
// Instead of the second step, after a batch appended to the table alone:
// all four built from the table without looking at their files, and
// nothing of the table written, so that the records appended since the
// last flush do not count on the disk until the caller's tbl_flush. False
// with the reason when one cannot be built; the card file stays open then,
// nothing flushed (for batch_cut_back).
bool batch_build_indexes(std::string* why);
// Writes every change out, closes the card file and gives the lock back;
// false when writing failed.
bool batch_close(std::string* why);
// True when the engine reported a failure since the last call; the reason in
// *why names the file.
bool batch_failed(std::string* why);
// The same without taking the failure: it is still there for batch_failed.
bool batch_failing();
// After a change that failed (an import cut short by a full disk): the card
// table, opened again if it was closed, is cut back to its first `count`
// records with its header rewritten; attached indexes are built again, and
// otherwise left to the change mark that the failure left set. Then
// everything is closed and the lock given back. True when the table holds
// exactly its first `count` records again.
bool batch_cut_back(int32_t count);
