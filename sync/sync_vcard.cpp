// A vCard's UID and hash (sync_vcard.h).
#include "sync/sync_vcard.h"

#include <cstdint>
#include <cstdio>

namespace {

// Finds the UID in a vCard's text and turns text into a fixed-width hash. sync_vcard_uid walks the
// text one logical line at a time, and name_is_uid judges the part of the name after its last dot,
// in either letter case, so "item1.uid" matches. logical_line moves the shared offset `at` past
// each line it returns, which is what lets the loop skip a line with a plain continue.
bool name_is_uid(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
    if (name.size() != 3) return false;
    return (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'i' && (name[2] | 0x20) == 'd';
}

// The logical line starting at `at` (folded lines joined), and where the
// next one starts.
std::string logical_line(std::string_view text, size_t& at) {
    std::string line;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(at, end - at);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        line += piece;
        // On a last line without a newline this lands one past the end, which stops both loops.
        at = end + 1;
        if (at >= text.size() || (text[at] != ' ' && text[at] != '\t')) break;
        at++;  // the folding blank
    }
    return line;
}

}  // namespace

std::string sync_vcard_uid(std::string_view vcard) {
    for (size_t at = 0; at < vcard.size();) {
        const std::string line = logical_line(vcard, at);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view head = std::string_view(line).substr(0, colon);
        if (!name_is_uid(head.substr(0, head.find(';')))) continue;
        std::string uid;
        for (size_t i = colon + 1; i < line.size(); i++) {
            // Drops the backslash and keeps what follows, so "a\,b" gives "a,b"; a lone final
            // backslash stays.
            if (line[i] == '\\' && i + 1 < line.size()) i++;
            uid += line[i];
        }
        return uid;
    }
    return "";
}

std::string sync_text_hash(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ull;
    // The unsigned char keeps bytes above 0x7f from being sign-extended into the upper bits of h.
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}
