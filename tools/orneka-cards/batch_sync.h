// The batch tool's sync command: one two-way sync of the card file with a
// CardDAV address book (see sync/ for the plan, the merge and the server's
// side). Its command line, its settings from rufeli.cfg's "[CARDDAV]"
// section, the login, and the card file's changes through the engine under
// the card folder's lock.
#pragma once

// Runs "orneka-cards sync ARGS" (argv[at] the first argument after "sync");
// returns the exit status.
int batch_sync_main(int argc, char** argv, int at);
