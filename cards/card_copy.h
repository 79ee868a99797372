// A card as plain text for the desktop's clipboard: what a user copies out
// of the detail view to paste elsewhere.
#pragma once

#include <string>

#include "cards/card_record.h"

// UTF-8 lines, each ended by a newline: the name, the company, department
// and position, each telephone number behind its label, the postcode and
// the address. Empty fields give no line.
std::string card_copy_text(const CardRecord& card);
