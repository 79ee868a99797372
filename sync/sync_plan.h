// What one two-way sync does, worked out before anything is changed: from
// the card file's cards (by UID), what the store says the server last held
// (StoreSynced, with the merge's base), what the server reports as changed
// or gone since, and the changed cards fetched. Each card gets one step: an
// upload, a removal on the server, a card appended, edited or removed in
// the card file, or only the store's record of it brought up to date. The
// plan also counts what a safety check needs.
//
// Portable: uses the card record, the store's records and the merge.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "exchange/store.h"
#include "sync/sync_merge.h"

// A card of the card file.
struct SyncLocal {
    std::string uid;
    CardRecord card{};
    int32_t recno = 0;
};

// A card fetched from the server.
struct SyncRemote {
    std::string href, etag, uid, hash;  // hash: of the vCard text
    CardRecord card{};
    StoreCard read;  // what the vCard reader made of it (its kept lines)
    bool readable = false;  // the reader found a card in it
};

// The server's changes since the last sync: changed or new hrefs with their
// ETags, and hrefs gone. `total` the cards the collection holds.
struct SyncListing {
    std::map<std::string, std::string> changed;
    std::set<std::string> gone;
    long total = 0;
};

enum SyncLocalAction : int { SL_NONE, SL_APPEND, SL_UPDATE, SL_REMOVE };
enum SyncServerAction : int { SS_NONE, SS_CREATE, SS_UPDATE, SS_DELETE };

struct SyncStep {
    std::string uid;
    SyncLocalAction local = SL_NONE;
    SyncServerAction server = SS_NONE;
    int32_t recno = 0;       // SL_UPDATE, SL_REMOVE
    std::string href, etag;  // where the card is on the server; the ETag an If-Match names
    CardRecord card{};       // what both sides hold afterwards
    CardRecord card_file{};  // the card file's version (a 412's new merge starts from it)
    bool has_base = false;
    CardRecord base{};
    bool forget = false;           // the server holds it no more: drop the store's record
    bool revive = false;           // a tombstone comes back: its record is dropped first
    const SyncRemote* remote = nullptr;  // the server's version, when fetched
};

// Something the user is told of: a conflict's losing value, or a card kept
// because one side changed it while the other removed it.
struct SyncNotice {
    std::string uid;
    CardRecord card{};  // the card it concerns (for its name)
    bool is_conflict = false;
    SyncConflict conflict{};
    std::string text;  // for a kept card
};

struct SyncPlan {
    std::vector<SyncStep> steps;
    std::vector<SyncNotice> notices;
    long local_total = 0, server_total = 0, known_live = 0;
    long local_removals = 0, server_removals = 0;
};

// The hrefs whose cards must be fetched: changed ones whose ETag is not the
// one the store holds.
std::vector<std::string> sync_to_fetch(const SyncListing& listing, const std::vector<StoreSynced>& known);

// collection: the collection's path, ending in "/", where new cards go as
// UID.vcf.
SyncPlan sync_plan(const std::vector<SyncLocal>& locals, const std::vector<StoreSynced>& known,
                   const SyncListing& listing, const std::vector<SyncRemote>& fetched,
                   const std::string& collection, SyncPrefer prefer);

// Empty when the plan may run; else why it stops (without --force): the
// server found empty while it held cards, or more than half of one side's
// cards removed.
std::string sync_safety(const SyncPlan& plan);

// The href of a new card: the collection's path and the UID, its bytes
// outside [A-Za-z0-9-_.] as %XX.
std::string sync_new_href(const std::string& collection, const std::string& uid);
