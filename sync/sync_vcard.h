// The little the sync itself needs of a vCard's text: its UID (unfolded,
// unescaped, a group prefix allowed), a UID and the store's kept lines put
// in, and a hash of the text for the store.
//
// Portable: strings only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string sync_vcard_uid(std::string_view vcard);
// The text with "UID:uid" before its END:VCARD when it holds no UID.
std::string sync_vcard_with_uid(std::string vcard, std::string_view uid);
// The text with these property lines (no line ends) before its END:VCARD,
// each folded at 75 bytes on a character boundary.
std::string sync_vcard_with_lines(std::string vcard, const std::vector<std::string>& lines);
// A 64-bit FNV-1a hash of the text, as 16 hex digits.
std::string sync_text_hash(std::string_view text);
