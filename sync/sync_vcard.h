// The little the sync itself needs of a vCard's text: its UID (unfolded,
// unescaped, a group prefix allowed), a UID put in when the text has none,
// and a hash of the text for the store.
//
// Portable: strings only.
#pragma once

#include <string>
#include <string_view>

std::string sync_vcard_uid(std::string_view vcard);
// The text with "UID:uid" before its END:VCARD when it holds no UID.
std::string sync_vcard_with_uid(std::string vcard, std::string_view uid);
// A 64-bit FNV-1a hash of the text, as 16 hex digits.
std::string sync_text_hash(std::string_view text);
