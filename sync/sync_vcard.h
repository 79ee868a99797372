// The little the sync itself needs of a vCard's text: its UID (unfolded,
// unescaped, a group prefix allowed) and a hash of the text for the store.
//
// Portable: strings only.
#pragma once

#include <string>
#include <string_view>

std::string sync_vcard_uid(std::string_view vcard);
// A 64-bit FNV-1a hash of the text, as 16 hex digits.
std::string sync_text_hash(std::string_view text);
