// Working out a sync's steps (sync_plan.h).
#include "sync/sync_plan.h"

#include <unordered_map>

namespace {

// Sorts cards into four cases: known and still in the card file, known but removed there, new
// here, and new on the server. Planner has a method for each, which adds at most one step, and
// notices where needed, to the shared plan. sync_to_fetch comes first and names the cards the
// caller must fetch; sync_plan then matches these with the card file and the store, and
// sync_safety judges the finished plan's counts. Steps keep pointers into the fetched cards, so
// those must outlive the plan.
struct Planner {
    const SyncListing& listing;
    const std::string& collection;
    SyncPrefer prefer;
    SyncPlan plan;

    void notice_kept(const std::string& uid, const CardRecord& card, const char* text) {
        SyncNotice n;
        n.uid = uid;
        n.card = card;
        n.text = text;
        plan.notices.push_back(std::move(n));
    }

    // Both sides hold the card: merge, and send each side what it lacks.
    void merge(SyncStep& step, const CardRecord* base, const SyncLocal& local, const SyncRemote& remote) {
        SyncMerged merged = sync_merge(base, local.card, remote.card, prefer);
        for (const SyncConflict& c : merged.conflicts) {
            SyncNotice n;
            n.uid = step.uid;
            n.card = merged.card;
            n.is_conflict = true;
            n.conflict = c;
            plan.notices.push_back(std::move(n));
        }
        step.card = merged.card;
        step.href = remote.href;
        // The ETag of the version just merged replaces the store's older one, which an If-Match
        // would no longer match.
        step.etag = remote.etag;
        step.remote = &remote;
        // Each side is compared with the merged card on its own, so both, one or neither gets
        // written. With neither, the step still carries the new ETag and card for the store's
        // record.
        if (!sync_same_card(merged.card, local.card)) step.local = SL_UPDATE;
        if (!sync_same_card(merged.card, remote.card)) step.server = SS_UPDATE;
    }

    void known_live(const StoreSynced& k, const SyncLocal& local, const SyncRemote* remote) {
        SyncStep step;
        step.uid = k.uid;
        step.recno = local.recno;
        step.card = local.card;
        step.card_file = local.card;
        step.has_base = true;
        step.base = k.base;
        step.href = k.href;
        step.etag = k.etag;
        // Measured against the base, the version both sides last agreed on, since the card file
        // itself does not say what was edited.
        const bool changed_here = !sync_same_card(local.card, k.base);
        if (remote != nullptr) {
            merge(step, &k.base, local, *remote);
        } else if (listing.gone.count(k.href) > 0) {
            if (changed_here) {
                // step.href is still the store's, so the card goes back to its old place.
                step.server = SS_CREATE;
                notice_kept(k.uid, local.card, "removed on the server, changed in the card file: kept");
            } else {
                step.local = SL_REMOVE;
                step.forget = true;
                plan.local_removals++;
            }
        } else if (changed_here) {
            // Neither fetched nor gone means the server's card is as the store knows it, so the
            // upload goes out with the store's ETag. The base and card_file set above allow a new
            // merge if the server has moved on after all.
            step.server = SS_UPDATE;
        } else {
            // Unchanged on both sides: no step at all.
            return;
        }
        plan.steps.push_back(std::move(step));
    }

    // Also takes a card the store holds as live but the card file no longer has; that absence is
    // how a removal here is noticed.
    void known_removed(const StoreSynced& k, const SyncRemote* remote) {
        SyncStep step;
        step.uid = k.uid;
        step.href = k.href;
        step.etag = k.etag;
        if (remote != nullptr) {
            // The server's change outweighs the removal here, so the card is appended anew and the
            // old record makes way for it.
            step.local = SL_APPEND;
            step.revive = true;
            step.card = remote->card;
            step.etag = remote->etag;
            step.remote = remote;
            notice_kept(k.uid, remote->card, "removed in the card file, changed on the server: kept");
        } else if (listing.gone.count(k.href) > 0) {
            // Gone on both sides, so only the store's record is left to drop.
            step.forget = true;
        } else {
            step.server = SS_DELETE;
            step.forget = true;
            plan.server_removals++;
        }
        plan.steps.push_back(std::move(step));
    }

    void new_here(const SyncLocal& local, const SyncRemote* remote) {
        SyncStep step;
        step.uid = local.uid;
        step.recno = local.recno;
        step.card = local.card;
        step.card_file = local.card;
        if (remote != nullptr) {
            // Met on both sides (a sync cut short after the upload): one card.
            merge(step, nullptr, local, *remote);
        } else {
            step.server = SS_CREATE;
            // The ETag stays empty, as the server has no version yet.
            step.href = sync_new_href(collection, local.uid);
        }
        plan.steps.push_back(std::move(step));
    }

    void new_there(const SyncRemote& remote) {
        SyncStep step;
        step.uid = remote.uid;
        step.local = SL_APPEND;
        step.card = remote.card;
        step.href = remote.href;
        step.etag = remote.etag;
        step.remote = &remote;
        plan.steps.push_back(std::move(step));
    }
};

}  // namespace

std::vector<std::string> sync_to_fetch(const SyncListing& listing, const std::vector<StoreSynced>& known) {
    std::unordered_map<std::string, const StoreSynced*> by_href;
    for (const StoreSynced& k : known) by_href[k.href] = &k;
    std::vector<std::string> hrefs;
    for (const auto& [href, etag] : listing.changed) {
        auto it = by_href.find(href);
        // An ETag equal to the store's means the server still has the version last seen, so the
        // card is left out and sync_plan later finds no remote for it. An empty ETag proves
        // nothing, so its card is fetched.
        if (it == by_href.end() || it->second->etag != etag || etag.empty()) hrefs.push_back(href);
    }
    return hrefs;
}

SyncPlan sync_plan(const std::vector<SyncLocal>& locals, const std::vector<StoreSynced>& known,
                   const SyncListing& listing, const std::vector<SyncRemote>& fetched,
                   const std::string& collection, SyncPrefer prefer) {
    Planner p{listing, collection, prefer, {}};
    std::unordered_map<std::string, const SyncLocal*> local_by_uid;
    for (const SyncLocal& l : locals) local_by_uid[l.uid] = &l;
    std::unordered_map<std::string, const StoreSynced*> known_by_uid, known_by_href;
    for (const StoreSynced& k : known) {
        known_by_uid[k.uid] = &k;
        known_by_href[k.href] = &k;
    }
    // A fetched card belongs to the store's card at its href, else to the
    // card of its UID.
    std::unordered_map<std::string, const SyncRemote*> remote_by_uid;
    for (const SyncRemote& r : fetched) {
        auto at = known_by_href.find(r.href);
        // The store's UID goes before the one in the fetched card, so a card whose UID was altered
        // on the server still meets its own record instead of counting as new. If two fetched
        // cards end up under one UID, emplace keeps the first.
        remote_by_uid.emplace(at != known_by_href.end() ? at->second->uid : r.uid, &r);
    }
    auto remote_of = [&](const std::string& uid) -> const SyncRemote* {
        auto it = remote_by_uid.find(uid);
        return it == remote_by_uid.end() ? nullptr : it->second;
    };
    for (const StoreSynced& k : known) {
        // Tombstones are not counted, so an emptied address book is measured against live cards
        // only.
        if (!k.removed) p.plan.known_live++;
        auto local = local_by_uid.find(k.uid);
        if (!k.removed && local != local_by_uid.end())
            p.known_live(k, *local->second, remote_of(k.uid));
        else
            p.known_removed(k, remote_of(k.uid));
    }
    for (const SyncLocal& l : locals)
        if (known_by_uid.count(l.uid) == 0) p.new_here(l, remote_of(l.uid));
    // A hash map is walked here, so the steps for new server cards come in no fixed order.
    for (const auto& [uid, remote] : remote_by_uid)
        if (known_by_uid.count(uid) == 0 && local_by_uid.count(uid) == 0) p.new_there(*remote);
    p.plan.local_total = long(locals.size());
    p.plan.server_total = listing.total;
    // A plain return would copy the member; the move hands over its vectors.
    return std::move(p.plan);
}

std::string sync_safety(const SyncPlan& plan) {
    // An empty listing would otherwise look like a wish to remove each card here. On a first sync
    // known_live is 0, and an empty server passes.
    if (plan.server_total == 0 && plan.known_live > 0)
        return "the server's address book is empty, but it held " + std::to_string(plan.known_live) +
            " cards at the last sync";
    // Doubling avoids the rounding of a division: 5 removals of 10 cards pass, 6 of 10 stop the
    // sync.
    if (plan.local_removals > 0 && plan.local_removals * 2 > plan.local_total)
        return "the sync would remove " + std::to_string(plan.local_removals) + " of the card file's " +
            std::to_string(plan.local_total) + " cards";
    if (plan.server_removals > 0 && plan.server_removals * 2 > plan.server_total)
        return "the sync would remove " + std::to_string(plan.server_removals) + " of the server's " +
            std::to_string(plan.server_total) + " cards";
    return "";
}

std::string sync_new_href(const std::string& collection, const std::string& uid) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string href = collection;
    // Unsigned, so that a byte from 0x80 up gives a HEX index of 8 to 15 and not a negative one.
    for (unsigned char c : uid) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.';
        if (plain) {
            href += char(c);
        } else {
            // The UID "a/b" becomes "a%2Fb.vcf"; a bare slash would point into another collection.
            href += '%';
            href += HEX[c >> 4];
            href += HEX[c & 15];
        }
    }
    return href + ".vcf";
}
