// The field-by-field merge of a card (sync_merge.h).
#include "sync/sync_merge.h"

#include <cstring>

namespace {

// Builds the merged card from the card file's version and overwrites single fields with the
// server's bytes, found through the record layout. Each differing field is judged against the
// base, and one that the base cannot settle goes to the preferred side and is reported.
void copy_field(CardRecord& to, const CardRecord& from, CardField f) {
    const auto& layout = card_layout[size_t(f)];
    std::memcpy(to.bytes.data() + layout.offset, from.bytes.data() + layout.offset, layout.length);
}

}  // namespace

// Compares the fields' texts, not the records' raw bytes.
bool sync_same_card(const CardRecord& a, const CardRecord& b) {
    for (int f = 0; f < CARD_FIELDS; f++)
        if (card_field_text(a, CardField(f)) != card_field_text(b, CardField(f))) return false;
    return true;
}

SyncMerged sync_merge(const CardRecord* base, const CardRecord& card_file, const CardRecord& server,
                      SyncPrefer prefer) {
    SyncMerged out;
    out.card = card_file;
    for (int i = 0; i < CARD_FIELDS; i++) {
        const CardField f = CardField(i);
        const std::string_view mine = card_field_text(card_file, f), theirs = card_field_text(server, f);
        // Both sides may have made the same change; that is no conflict.
        if (mine == theirs) continue;
        bool take_server;
        // Base "A", card file "A", server "B": the server's "B" is taken.
        if (base != nullptr && card_field_text(*base, f) == mine)
            take_server = true;  // changed on the server only
        else if (base != nullptr && card_field_text(*base, f) == theirs)
            take_server = false;  // changed in the card file only
        else if (base == nullptr && (mine.empty() || theirs.empty()))
            take_server = mine.empty();
        else {
            out.conflicts.push_back({f, std::string(mine), std::string(theirs), prefer});
            take_server = prefer == SYNC_PREFER_SERVER;
        }
        if (take_server) copy_field(out.card, server, f);
    }
    return out;
}
