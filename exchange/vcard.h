// Cards as vCards. Written as vCard 3.0 in UTF-8 with the properties other
// address books show (N, FN, ORG, TITLE, ROLE, ADR, LABEL, TEL, NOTE, and the
// phonetic name) and X-ORNEKA- properties for what those cannot hold
// exactly, so that a card read back is the card written, byte for byte.
// With what the card store keeps of a card, its UID, the properties it
// came in with that have no field, and the lines its fields came in as
// (where they are not changed since) go out too. 3.0 rather than 4.0:
// phones, mail clients and desktop address books read 3.0, not all of them
// 4.0; CardDAV servers and khard take both.
//
// Read: vCard 2.1 (Shift-JIS or UTF-8, QUOTED-PRINTABLE, as Japanese phones
// wrote them), 3.0 and 4.0, in UTF-8, UTF-16 or Shift-JIS, with any line
// ends; folded lines, escapes, grouped properties. Every card of the input
// comes in (each field's text alone in its record, zeros after it, as a
// matching reads records): a value that does not go into its field as it stands is
// mended (cut, characters replaced, a number written as the entry form
// writes it) and reported, its source kept for the card store in the
// card's `originals`; properties without a field of their own are kept as
// vCard 4.0 lines in `kept` (and shown in 備考 in a short form where there
// is room). Only an input without a BEGIN:VCARD line, or a card without its
// END, is an error.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"
#include "exchange/card_fields.h"
#include "exchange/store.h"

// What the card store keeps of one card (store_kept), for its vCard.
struct VcardStored {
    std::string_view uid;                     // empty: no UID line
    std::span<const std::string> kept;        // vCard 4.0 property lines
    std::span<const StoreOriginal> originals;
};

// False when a field holds bytes that are no Shift-JIS character.
bool vcard_write_card(const CardRecord& card, std::string& out, const VcardStored& stored = {});
std::vector<StoreCard> vcard_read(std::string_view text, Report& report);
// The same read in pieces of about piece_bytes side by side (vcard_read
// picks the size for the machine); the cards and the reports are those of
// one reading of the whole text.
std::vector<StoreCard> vcard_read_pieces(std::string_view text, Report& report, size_t piece_bytes);
// The same read as vcard_read, each piece's cards handed to take in the
// order of the input (on a thread of its own, while later pieces are still
// being read) before they are returned, take changing them as it will.
// *taken is false when the cards returned are not those handed (the text
// was read again whole); take is then not called again. Pieces of about
// piece_bytes, or with 0 of the size picked for the machine.
using VcardTake = std::function<void(std::span<StoreCard>)>;
std::vector<StoreCard> vcard_read_taken(std::string_view text, Report& report, const VcardTake& take,
                                        bool* taken, size_t piece_bytes = 0);
