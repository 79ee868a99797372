// The card file as the batch tool holds it: "VOSK.DBF" and its four indexes
// in the working directory, opened without a screen. An engine failure is
// remembered instead of ending the program, so every command can name the
// file and the reason and end with status 1.
#pragma once

#include <string>

// Opens the card table and attaches the four indexes (a missing index is
// built from the table, as the program does at start-up); sets card_table
// and order_index. False with the reason in *why.
bool store_open(std::string* why);
// Writes every change out and closes the card file; false when that failed.
bool store_close(std::string* why);
// True when the engine reported a failure since the last call; the reason in
// *why names the file.
bool store_failed(std::string* why);
