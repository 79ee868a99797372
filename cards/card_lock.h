// One user per card file: an exclusive lock held by whoever has the card
// file of the current directory open (the program, the batch tool), so that
// a second one refuses before it changes anything.
//
// The lock is flock() on a descriptor of the current directory, opened for
// the lock alone and kept open until the lock is released. It covers the
// table and its four indexes whether the table exists yet or not, changes
// nothing in the folder, and stays held when the engine closes and reopens
// its own descriptors of the card files (a flock lock belongs to the one
// open file it was taken on). Once the table exists, a second lock is taken
// on the table file itself, right after the folder's: a card file reached
// from two folders (a symbolic or hard link, a bind mount) has one user as
// well. The operating system drops both when the process ends, however it
// ends.
//
// Uses the C library and the card file's name: no toolkit, no engine; the
// caller tells the user.
#pragma once

// Results of card_lock_take().
enum : int { CARD_LOCK_TAKEN = 1, CARD_LOCK_BUSY = 0, CARD_LOCK_FAILED = -1 };

// Takes the lock on the card file of the current directory: 1 taken (also
// when this process holds it already), 0 another program holds it, -1 it
// could not be taken (errno tells why; nothing stays held). Called again
// once the table has been created, it adds the table file's lock.
int card_lock_take();
// The same, shared: for reading a card file that may not be changed, so
// that several readers can have it at once, while one that changes it (or
// the program) cannot.
int card_lock_take_shared();
// Gives the lock up; nothing happens when it is not held.
void card_lock_release();
