// The print job behind the list's f-7: prints the visible cards in the
// layout the user chose. The printed address books and the tack labels are
// not built yet: print_job is the point where the list hands its job over,
// and for now it sends nothing and returns 0, as when its window cannot be
// opened.
#pragma once

// type is a LayoutKind: 0 address book by person, 1 by company, 2 address
// book, 3 tack labels. 1 when the job ran (finished or cancelled), 0 when it
// could not start.
int print_job(int type);
