// A vdir: a folder of vCard files, one card per file named after its UID
// ("UID.vcf"), as khard and vdirsyncer keep an address book. The batch tool
// writes one for an export and reads one for an import.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/card_fields.h"
#include "exchange/store.h"

// The file name of a card's UID: letters, digits and "-_.@+" as they are,
// every other byte (and a leading dot) as %XX; a name too long for a
// folder is cut and given a hash of the whole UID.
std::string vdir_file_name(std::string_view uid);

// Makes the folder when it is not there; false with the reason.
bool vdir_make(const std::string& dir, std::string* why);
// Writes one card's file whole (a new file renamed over the old one, so a
// reader never meets half a card); false with the reason.
bool vdir_write(const std::string& dir, std::string_view uid, std::string_view text, std::string* why);

// A folder that holds an earlier export: the names of its card files
// (*.vcf, none starting with a dot), sorted; and the names that export
// wrote, from the list it left in the folder (VDIR_LIST; none without one).
constexpr const char* VDIR_LIST = ".orneka-cards-export";
std::vector<std::string> vdir_names(const std::string& dir);
std::vector<std::string> vdir_listed(const std::string& dir);
// Writes the list of the names this export wrote (whole, as vdir_write
// writes a card); false with the reason.
bool vdir_list_write(const std::string& dir, const std::vector<std::string>& names, std::string* why);
// True when the folder's file `name` is a regular file holding exactly text.
bool vdir_holds(const std::string& dir, const std::string& name, std::string_view text);
// Removes the folder's file `name` when it is a regular file (never a
// link, a folder or anything else); false with the reason.
bool vdir_remove(const std::string& dir, const std::string& name, std::string* why);

// The cards of every *.vcf of the folder, in name order, each file read as
// a vCard stream with its reports under its own name; origins holds each
// card's file. False with the reason when the folder cannot be read.
bool vdir_read(const std::string& dir, Report& report, std::vector<StoreCard>* cards,
               std::vector<std::string>* origins, std::string* why);
