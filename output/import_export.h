// Import and export from the main menu: the small choice between the two,
// the file-name dialog, and both transfers with their progress windows.
//
// The export writes the cards the list shows (its order, its extraction) to
// an exchange file; the import appends a card for every line of one, each
// field through the entry form's checks. ESC stops either: a stopped export
// leaves no file, a stopped import keeps the cards appended so far. An
// export that cannot be written to the end (a full disk) is stopped the same
// way, with a message. The cards an import appended are flushed to the disk
// when it ends.
#pragma once

#include <cstddef>

// 1 when a choice was confirmed (whatever the transfer did), 0 when
// cancelled or when the menu window cannot be opened.
int import_export_menu();

// The name the user typed (at most 36 Shift-JIS bytes, trailing spaces
// removed) in path, which holds EXCHANGE_NAME_SIZE bytes, in the locale's
// character set (empty for a name without a form there, which can then be
// neither created nor found); a name without a folder is taken in the
// documents folder (documents.h). 1 when confirmed, 0 when cancelled or
// when the dialog cannot be opened.
constexpr size_t EXCHANGE_NAME_SIZE = 256;
int ask_file_name(int for_export, char* path);

// 1 when done, stopped or when the name dialog was cancelled; 0 when the
// file or the progress window could not be opened, or the file could not be
// written to the end.
int export_cards();
// 1 when done, stopped or when the name dialog was cancelled; 0 when the file
// is missing, the progress window could not be opened or a line is not in
// the format.
int import_cards();
// Appends the card of one line (a field failing its check is shown and left
// empty); 0 when the line is not in the format (the message was shown).
int import_line(const char* line);
