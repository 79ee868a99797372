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

// The cards of every *.vcf of the folder, in name order, each file read as
// a vCard stream with its reports under its own name; origins holds each
// card's file. False with the reason when the folder cannot be read.
bool vdir_read(const std::string& dir, Report& report, std::vector<StoreCard>* cards,
               std::vector<std::string>* origins, std::string* why);
