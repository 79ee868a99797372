// Cards as vCards. Written as vCard 3.0 in UTF-8 with the properties other
// address books show (N, FN, ORG, TITLE, ROLE, ADR, LABEL, TEL, NOTE, and the
// phonetic name) and X-ORNEKA- properties for what those cannot hold
// exactly, so that a card read back is the card written, byte for byte.
//
// Read: vCard 2.1 (CHARSET=SHIFT_JIS or UTF-8, QUOTED-PRINTABLE, as Japanese
// phones wrote them), 3.0 and 4.0; folded lines, escapes, grouped
// properties. Values that have no field of their own (a second address, a
// mail address, a second number of one kind, a value too long for its
// field) are noted and kept in 備考, or in 交換内容 when 備考 is full and that
// is free; properties that hold no text for a card (PHOTO, sounds, keys) are
// noted and left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"
#include "exchange/card_fields.h"
#include "exchange/store.h"

// False when a field holds bytes that are no Shift-JIS character.
bool vcard_write_card(const CardRecord& card, std::string& out);
std::vector<StoreCard> vcard_read(std::string_view text, Report& report);
// The same read in pieces of about piece_bytes side by side (vcard_read
// picks the size for the machine); the cards and the reports are those of
// one reading of the whole text.
std::vector<StoreCard> vcard_read_pieces(std::string_view text, Report& report, size_t piece_bytes);
