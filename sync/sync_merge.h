// The merge of one card's two versions against the version both sides last
// agreed on, field by field: a field changed on one side only takes that
// side's value; changed on both sides to different values is a conflict,
// which the preferred side wins (the losing value is handed back, so that
// nothing is lost without a word).
//
// Portable: uses the card record alone.
#pragma once

#include <string>
#include <vector>

#include "cards/card_record.h"

enum SyncPrefer : int { SYNC_PREFER_CARD_FILE, SYNC_PREFER_SERVER };

// A field both sides changed differently; texts in the card file's
// Shift-JIS, as the fields hold them.
struct SyncConflict {
    CardField field;
    std::string card_file, server;  // the two values
    SyncPrefer winner;
};

struct SyncMerged {
    CardRecord card{};
    std::vector<SyncConflict> conflicts;
};

// base null: no version is known to both (a card met on both sides for the
// first time): a field filled on one side only takes that value, and
// fields that differ otherwise are conflicts.
SyncMerged sync_merge(const CardRecord* base, const CardRecord& card_file, const CardRecord& server,
                      SyncPrefer prefer);

// True when the two records hold the same texts in every field.
bool sync_same_card(const CardRecord& a, const CardRecord& b);
