// orneka-cards sync (batch_sync.h). The order of the work keeps a sync cut
// off anywhere consistent: the plan is made before anything changes; the
// server's side goes first, each success recorded in the store at once
// unless the card file still has to follow; then the card file (new cards
// entered in the store as pending before they are appended, edits' new
// bytes before they are written), then the store's records of what both
// sides hold, and the sync-token last. A sync run again after a cut finds
// the rest: a card met on both sides by its UID is one card.
#include "tools/orneka-cards/batch_sync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/config.h"
#include "engine/engine.h"
#include "exchange/store.h"
#include "exchange/text_codec.h"
#include "exchange/vcard.h"
#include "sync/sync_bulk.h"
#include "sync/sync_dav.h"
#include "sync/sync_login.h"
#include "sync/sync_plan.h"
#include "sync/sync_vcard.h"
#include "toolkit/settings.h"
#include "tools/orneka-cards/batch_open.h"
#include "tools/orneka-cards/batch_store.h"

namespace {

constexpr const char* CONFLICT_LOG = "VOSK.CONFLICTS";
constexpr const char* BOOK_PROPS = "VOSK.BOOKPROPS";

const char* const SYNC_HELP =
    "usage: orneka-cards sync [--url URL] [--user NAME] [--password-file FILE] [--book NAME]\n"
    "                         [--prefer card-file|server] [--dry-run] [--force]\n"
    "Syncs the cards both ways with a CardDAV address book. URL is the address\n"
    "book itself or the server's address (the user's first address book, or\n"
    "the one --book names). URL, user and book may stand in rufeli.cfg's\n"
    "[CARDDAV] section, one a line. The password comes from --password-file\n"
    "(only its owner may read it), else ~/.netrc, else none. A field changed on\n"
    "both sides keeps the --prefer side's value (default card-file); the other\n"
    "is reported and appended to VOSK.CONFLICTS. A sync that finds the server's\n"
    "book empty, or would remove more than half of one side's cards, stops\n"
    "unless --force. --dry-run shows what would be done.\n";

struct SyncOptions {
    std::string url, user, password_file, book;
    SyncPrefer prefer = SYNC_PREFER_CARD_FILE;
    bool dry_run = false, force = false;
};

int refuse(const std::string& text) {
    std::fprintf(stderr, "orneka-cards: sync: %s\n", text.c_str());
    return 1;
}

int parse(int argc, char** argv, int at, SyncOptions* o) {
    for (int i = at; i < argc; i++) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(SYNC_HELP, stdout);
            return 0;
        } else if (arg == "--url") {
            ok = value(&o->url);
        } else if (arg == "--user") {
            ok = value(&o->user);
        } else if (arg == "--password-file") {
            ok = value(&o->password_file);
        } else if (arg == "--book") {
            ok = value(&o->book);
        } else if (arg == "--prefer") {
            std::string side;
            ok = value(&side) && (side == "card-file" || side == "server");
            o->prefer = side == "server" ? SYNC_PREFER_SERVER : SYNC_PREFER_CARD_FILE;
        } else if (arg == "--dry-run") {
            o->dry_run = true;
        } else if (arg == "--force") {
            o->force = true;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "orneka-cards: sync: bad option %s\n%s", argv[i], SYNC_HELP);
            return 2;
        }
    }
    // What the command line leaves open comes from rufeli.cfg, by position.
    const std::vector<std::string> entries = read_section_entries(CFG_CARDDAV);
    if (o->url.empty() && !entries.empty()) o->url = entries[0];
    if (o->user.empty() && entries.size() > 1 && entries[1] != "-") o->user = entries[1];
    if (o->book.empty() && entries.size() > 2) o->book = entries[2];
    if (o->url.empty()) {
        std::fprintf(stderr, "orneka-cards: sync: no --url, and rufeli.cfg has no [CARDDAV] section\n%s",
                     SYNC_HELP);
        return 2;
    }
    return -1;
}

bool login(const SyncOptions& o, const std::string& origin, HttpClient& http, std::string* why) {
    SyncLogin l;
    l.user = o.user;
    if (!o.password_file.empty()) {
        if (!sync_read_password_file(o.password_file, &l.password, why)) return false;
        l.have_password = true;
    } else {
        std::string note;
        const char* home = settings_get(SETTING_HOME);
        sync_netrc_login(home ? home : "", sync_host_of(origin), &l, &note);
        if (!note.empty()) std::fprintf(stderr, "orneka-cards: sync: %s\n", note.c_str());
    }
    http.user = l.user;
    http.password = l.password;
    http.have_login = !l.user.empty();
    return true;
}

std::string name_of(const CardRecord& card) {
    const std::string name = to_utf8(card_field_text(card, CF_NAME));
    return name.empty() ? "(no name)" : name;
}

// The card as it goes to the server: its fields, what the store keeps of
// it (the properties the fields cannot hold, the originals) and its UID.
std::string vcard_of(Store& store, const SyncStep& step) {
    std::vector<std::string> kept;
    std::vector<StoreOriginal> originals;
    std::string why;
    if (!store_kept(store, step.uid, &kept, &originals, &why)) {
        kept.clear();  // sent with its fields alone
        originals.clear();
    }
    const VcardStored stored{step.uid, kept, originals};
    std::string text;
    vcard_write_card(step.card, text, stored);
    return text;
}

// What the store keeps of cards whose server version the sync takes in
// (a property edited there that has no field, an EMAIL or a URL, must not
// go back with its old value): the server's kept lines and originals, for
// the cards of the card file it changed. A card met on both sides with no
// version known to both also keeps the card file's lines the server lacks,
// so that neither side's are lost. Cards appended from the server bring
// theirs as pending entries.
bool take_kept(Store& store, std::span<const SyncStep> steps, std::string* why) {
    std::vector<StoreCard> cards;
    for (const SyncStep& s : steps) {
        if (s.remote == nullptr || !s.remote->readable || s.local == SL_APPEND) continue;
        StoreCard c;
        c.uid = s.uid;
        c.kept = s.remote->read.kept;
        c.originals = s.remote->read.originals;
        std::vector<std::string> here;
        std::vector<StoreOriginal> originals;
        if (!s.has_base && !store_kept(store, s.uid, &here, &originals, why)) return false;
        for (const std::string& line : here)
            if (std::find(c.kept.begin(), c.kept.end(), line) == c.kept.end()) c.kept.push_back(line);
        cards.push_back(std::move(c));
    }
    return store_kept_replace(store, cards, why);
}

// The address book's properties a whole upload writes over, kept beside
// the card file until they are set back: the book's address on the first
// line, the PROPPATCH that sets them on the rest.
bool props_keep(const std::string& target, const std::string& body, std::string* why) {
    const std::string text = target + "\n" + body;
    std::FILE* f = std::fopen(BOOK_PROPS, "wb");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) *why = std::string(BOOK_PROPS) + " cannot be written";
    return ok;
}

// A whole upload cut off before the book's properties were set back: they
// are now. A note when the server still does not take them.
void props_resume(DavServer& server, const std::string& target) {
    std::FILE* f = std::fopen(BOOK_PROPS, "rb");
    if (f == nullptr) return;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    const size_t line = text.find('\n');
    if (line == std::string::npos || text.compare(0, line, target) != 0) return;
    std::string why;
    if (dav_set_props(server, text.substr(line + 1), &why))
        std::remove(BOOK_PROPS);
    else
        std::fprintf(stderr, "orneka-cards: sync: the address book's properties are not set back yet: %s\n",
                     why.c_str());
}

SyncRemote remote_of(DavResponse& r) {
    SyncRemote remote;
    remote.href = r.href;
    remote.etag = r.etag;
    remote.uid = sync_vcard_uid(r.address_data);
    remote.hash = sync_text_hash(r.address_data);
    if (remote.uid.empty()) remote.uid = r.href.substr(r.href.rfind('/') + 1);
    Report report{r.href, true};
    report.sink = nullptr;
    std::vector<StoreCard> cards = vcard_read(r.address_data, report);
    remote.readable = !cards.empty();
    if (remote.readable) remote.read = std::move(cards.front());
    remote.card = remote.read.card;
    return remote;
}

// Reports the notices on standard error and appends the conflicts to the
// log beside the card file.
void tell(const SyncPlan& plan, bool dry_run) {
    std::string log;
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    for (const SyncNotice& n : plan.notices) {
        if (!n.is_conflict) {
            std::fprintf(stderr, "orneka-cards: sync: %s (%s): %s\n", name_of(n.card).c_str(), n.uid.c_str(),
                         n.text.c_str());
            continue;
        }
        const SyncConflict& c = n.conflict;
        const std::string field = to_utf8(card_field_name(c.field));
        const std::string mine = to_utf8(c.card_file), theirs = to_utf8(c.server);
        const bool server_won = c.winner == SYNC_PREFER_SERVER;
        std::fprintf(stderr, "orneka-cards: sync: conflict in %s (%s), %s: kept \"%s\" (%s), not \"%s\" (%s)\n",
                     name_of(n.card).c_str(), n.uid.c_str(), field.c_str(), (server_won ? theirs : mine).c_str(),
                     server_won ? "server" : "card file", (server_won ? mine : theirs).c_str(),
                     server_won ? "card file" : "server");
        log += std::string(when) + "\t" + name_of(n.card) + " (" + n.uid + ")\t" + field + "\tcard file: " + mine +
            "\tserver: " + theirs + "\tkept: " + (server_won ? "server" : "card file") + "\n";
    }
    if (log.empty() || dry_run) return;
    if (std::FILE* f = std::fopen(CONFLICT_LOG, "ab")) {
        std::fwrite(log.data(), 1, log.size(), f);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "orneka-cards: sync: %s cannot be written\n", CONFLICT_LOG);
    }
}

void show_plan(const SyncPlan& plan) {
    static constexpr const char* LOCAL[] = {"", "add to the card file", "change in the card file",
                                            "remove from the card file"};
    static constexpr const char* SERVER[] = {"", "upload", "change on the server", "remove from the server"};
    long shown = 0;
    for (const SyncStep& s : plan.steps) {
        if (s.local == SL_NONE && s.server == SS_NONE) continue;
        std::string what = LOCAL[s.local];
        if (s.server != SS_NONE) what += std::string(what.empty() ? "" : ", ") + SERVER[s.server];
        std::printf("would %s: %s (%s)\n", what.c_str(), name_of(s.card).c_str(), s.uid.c_str());
        shown++;
    }
    std::printf("%ld changes would be made\n", shown);
}

struct Run {
    Store& store;
    DavServer& server;
    const std::string& target;
    SyncPrefer prefer;
    std::vector<StoreSynced> done;       // recorded after the card file is written
    std::vector<std::string> forgotten;  // likewise
    std::vector<SyncNotice>& notices;    // the plan's, and conflicts met on a second try
    long uploaded = 0, removed_there = 0, added = 0, changed = 0, removed_here = 0, left = 0;

    StoreSynced synced(const SyncStep& s, const std::string& etag, const std::string& hash) const {
        StoreSynced row;
        row.uid = s.uid;
        row.href = s.href;
        row.etag = etag;
        row.hash = hash;
        row.base = s.card;
        return row;
    }

    // A 412: the server's card changed meanwhile. Fetched and merged again
    // from the card file's version; the step then tries once more.
    bool refetch(SyncStep& s, std::vector<SyncRemote>& extra, std::string* why) {
        std::vector<DavResponse> cards;
        if (!dav_fetch(server, {s.href}, &cards, why)) return false;
        if (cards.empty()) {  // gone meanwhile: upload anew
            s.server = s.server == SS_DELETE ? SS_NONE : SS_CREATE;
            s.etag.clear();
            return true;
        }
        extra.push_back(remote_of(cards.front()));
        const SyncRemote& remote = extra.back();
        if (!remote.readable) {
            *why = "GET " + s.href + ": the server's card cannot be read";
            return false;
        }
        if (s.server == SS_DELETE) {  // changed there while removed here: kept
            s.server = SS_NONE;
            s.local = SL_APPEND;
            s.revive = true;
            s.forget = false;
            s.card = remote.card;
            s.etag = remote.etag;
            s.remote = &remote;
            std::fprintf(stderr, "orneka-cards: sync: %s: removed in the card file, changed on the server: kept\n",
                         name_of(s.card).c_str());
            return true;
        }
        const SyncMerged merged = sync_merge(s.has_base ? &s.base : nullptr, s.card_file, remote.card, prefer);
        for (const SyncConflict& c : merged.conflicts) {
            SyncNotice n;
            n.uid = s.uid;
            n.card = merged.card;
            n.is_conflict = true;
            n.conflict = c;
            notices.push_back(std::move(n));
        }
        s.card = merged.card;
        s.etag = remote.etag;
        s.remote = &remote;
        if (!sync_same_card(merged.card, s.card_file) && s.recno > 0) s.local = SL_UPDATE;
        s.server = sync_same_card(merged.card, remote.card) ? SS_NONE : SS_UPDATE;
        return take_kept(store, std::span<const SyncStep>(&s, 1), why);
    }

    // A first sync into an empty address book (never synced with, empty
    // when listed): the cards in one upload where the server takes one.
    // Those placed are recorded; the rest stay for server_side. A whole
    // upload ends the book's sync-token history: *token is the one to keep.
    bool bulk(std::vector<SyncStep>& steps, std::string* token, std::string* why) {
        std::vector<SyncStep*> creates;
        std::vector<DavBulkCard> cards;
        for (SyncStep& s : steps) {
            if (s.server != SS_CREATE || s.local != SL_NONE) continue;
            creates.push_back(&s);
            cards.push_back({s.uid, vcard_of(store, s)});
        }
        if (creates.size() < DAV_BULK_MIN) return true;
        DavBulkBook book;
        std::string note;
        if (!dav_bulk_prepare(server, &book, &note, why)) return false;
        if (!book.ready) {
            std::fprintf(stderr, "orneka-cards: sync: %s\n", note.c_str());
            return true;
        }
        if (!book.restore.empty() && !props_keep(target, book.restore, why)) return false;
        std::map<std::string, DavPlaced> placed;
        bool props_back = false;
        const bool ok = dav_bulk_upload(server, book, cards, &placed, token, &props_back, &note, why);
        if (!note.empty()) std::fprintf(stderr, "orneka-cards: sync: %s\n", note.c_str());
        if (props_back) std::remove(BOOK_PROPS);
        if (!ok) return false;
        std::vector<StoreSynced> now;
        for (size_t i = 0; i < creates.size(); i++) {
            SyncStep& s = *creates[i];
            auto at = placed.find(s.uid);
            if (at == placed.end()) continue;
            s.href = at->second.href;
            s.server = SS_NONE;
            now.push_back(synced(s, at->second.etag, sync_text_hash(cards[i].vcard)));
        }
        uploaded += long(now.size());
        if (!now.empty()) std::printf("%zu cards uploaded in one request\n", now.size());
        return store_synced_put(store, target, now, why);
    }

    // The uploads and removals on the server, several at a time; a 412 is met
    // with a fetch, a merge and one more try.
    bool server_side(std::vector<SyncStep>& steps, std::vector<SyncRemote>& extra, std::string* why) {
        std::vector<SyncStep*> todo;
        for (SyncStep& s : steps)
            if (s.server != SS_NONE) todo.push_back(&s);
        for (int round = 0; round < 2 && !todo.empty(); round++) {
            std::vector<HttpRequest> requests;
            std::vector<std::string> texts;
            for (SyncStep* s : todo) {
                texts.push_back(s->server == SS_DELETE ? "" : vcard_of(store, *s));
                requests.push_back(s->server == SS_DELETE
                                       ? dav_delete(server, s->href, s->etag)
                                       : dav_put(server, s->href, texts.back(), s->server == SS_CREATE ? "" : s->etag));
            }
            std::vector<HttpResponse> responses(requests.size());
            http_run(server.http, requests, responses, DAV_PARALLEL);
            std::vector<StoreSynced> now;
            std::vector<std::string> gone;
            std::vector<SyncStep*> again;
            std::string failure;
            for (size_t i = 0; i < todo.size(); i++) {
                SyncStep& s = *todo[i];
                const HttpResponse& r = responses[i];
                if (r.error.empty() && r.status == 412) {
                    if (round == 0)
                        again.push_back(&s);
                    else
                        leave(s);
                    continue;
                }
                const std::string bad = s.server == SS_DELETE && r.error.empty() && r.status == 404
                    ? ""
                    : dav_failure(r, (s.server == SS_DELETE ? "DELETE " : "PUT ") + s.href);
                if (!bad.empty()) {
                    if (failure.empty()) failure = bad;
                    continue;
                }
                if (s.server == SS_DELETE) {
                    removed_there++;
                    gone.push_back(s.uid);
                    s.forget = false;
                } else {
                    uploaded++;
                    (s.local == SL_NONE ? now : done).push_back(synced(s, r.etag, sync_text_hash(texts[i])));
                }
                s.server = SS_NONE;
            }
            if (!store_synced_put(store, target, now, why) || !store_synced_forget(store, target, gone, why))
                return false;
            if (!failure.empty()) {
                *why = failure;
                return false;
            }
            for (SyncStep* s : again)
                if (!refetch(*s, extra, why)) return false;
            todo.clear();
            for (SyncStep* s : again)
                if (s->server != SS_NONE) todo.push_back(s);
        }
        return true;
    }

    // A card changed on the server again while its merge went up: left as
    // it is on both sides, and as the store knew it, so that the next sync
    // merges it anew.
    void leave(SyncStep& s) {
        std::fprintf(stderr, "orneka-cards: sync: %s (%s): changed on the server again during the sync; left for the next sync\n",
                     name_of(s.card_file).c_str(), s.uid.c_str());
        s.local = SL_NONE;
        s.server = SS_NONE;
        s.forget = false;
        s.remote = nullptr;
        left++;
    }

    // The card file's side, as an import and the program do it.
    bool card_file_side(std::vector<SyncStep>& steps, std::string* why) {
        std::vector<StoreSeen> edits;
        std::vector<StoreCard> pending;
        std::vector<std::string> revived;
        std::vector<int32_t> removals;
        for (SyncStep& s : steps) {
            if (s.local == SL_UPDATE) edits.push_back({s.uid, s.card});
            if (s.local == SL_REMOVE) removals.push_back(s.recno);
            if (s.local == SL_APPEND) {
                StoreCard c = s.remote ? s.remote->read : StoreCard{};
                c.uid = s.uid;
                c.card = s.card;
                pending.push_back(std::move(c));
                if (s.revive) revived.push_back(s.uid);
            }
        }
        if (edits.empty() && removals.empty() && pending.empty()) return true;
        if (!store_drop_tombstones(store, revived, why) || !store_seen_put(store, edits, why) ||
            !store_add_pending(store, pending, why))
            return false;
        tbl_set_order(card_table, 0);
        for (SyncStep& s : steps) {
            if (s.local != SL_UPDATE) continue;
            tbl_goto(card_table, s.recno);
            tbl_update(card_table, card_bytes(s.card));
        }
        // From the last record down, so that the record moved into a hole
        // is never one still to be removed.
        std::sort(removals.rbegin(), removals.rend());
        for (int32_t recno : removals) {
            tbl_goto(card_table, recno);
            tbl_remove(card_table);
        }
        for (const StoreCard& c : pending) tbl_append(card_table, card_bytes(c.card));
        tbl_flush(card_table);
        if (batch_failed(why)) return false;
        // The UIDs store_add_pending settled on (a UID met twice gets a new one).
        size_t k = 0;
        for (SyncStep& s : steps)
            if (s.local == SL_APPEND) s.uid = pending[k++].uid;
        StoreMatch match;
        const std::vector<CardRecord> records = batch_records();
        if (batch_failed(why) || !store_match(store, records, &match, why)) return false;
        for (const SyncStep& s : steps) {
            if (s.local == SL_NONE) continue;
            if (s.local == SL_REMOVE) {
                forgotten.push_back(s.uid);
                continue;
            }
            // The etag of an upload made for this step is in `done` already.
            const bool recorded = std::any_of(done.begin(), done.end(), [&](const StoreSynced& d) { return d.uid == s.uid; });
            if (!recorded) done.push_back(synced(s, s.etag, s.remote ? s.remote->hash : ""));
            if (s.local == SL_APPEND) added++;
            if (s.local == SL_UPDATE) changed++;
        }
        removed_here = long(removals.size());
        return true;
    }
};

}  // namespace

int batch_sync_main(int argc, char** argv, int at) {
    SyncOptions o;
    const int status = parse(argc, argv, at, &o);
    if (status >= 0) return status;
    std::string why;
    DavServer server;
    if (!http_open(server.http, &why)) return refuse(why);
    struct Closer {
        HttpClient& http;
        ~Closer() { http_close(http); }
    } closer{server.http};
    std::string origin, path;
    if (!dav_split_url(o.url, &origin, &path)) return refuse(o.url + ": not an http:// or https:// address");
    if (!login(o, origin, server.http, &why)) return refuse(why);
    if (!batch_open(&why)) return refuse(why);
    BatchStore held;
    Store& store = held.store;
    StoreMatch match;
    const std::vector<CardRecord> records = batch_records();
    std::string note;
    // A record that could not be read is no card gone: nothing is matched.
    const bool store_ok = !batch_failed(&why) && store_open(store, "", &note, &why) &&
        store_match(store, records, &match, &why);
    if (!note.empty()) std::fprintf(stderr, "orneka-cards: %s\n", note.c_str());
    auto give_up = [&](const std::string& text) {
        std::string ignored;
        batch_close(&ignored);
        return refuse(text);
    };
    if (!store_ok) return give_up("the card store: " + why);
    std::vector<SyncLocal> locals(records.size());
    for (size_t i = 0; i < records.size(); i++) locals[i] = {match.uids[i], records[i], int32_t(i + 1)};

    if (!dav_discover(server, o.url, o.book, &why)) return give_up(why + "; the card file is unchanged");
    const std::string target = server.origin + server.collection;
    std::vector<StoreSynced> known;
    std::string token, new_token;
    SyncListing listing;
    if (!store_synced_list(store, target, &known, &why) || !store_target_token(store, target, &token, &why))
        return give_up("the card store: " + why);
    server.quiet_seconds = dav_quiet_seconds(std::max(records.size(), known.size()));
    if (!dav_listing(server, known, token, &listing, &new_token, &why))
        return give_up(why + "; the card file is unchanged");
    std::vector<DavResponse> cards;
    if (!dav_fetch(server, sync_to_fetch(listing, known), &cards, &why))
        return give_up(why + "; the card file is unchanged");
    std::vector<SyncRemote> fetched;
    fetched.reserve(cards.size());
    for (DavResponse& r : cards) {
        fetched.push_back(remote_of(r));
        if (fetched.back().readable) continue;
        std::fprintf(stderr, "orneka-cards: sync: %s: the server's card cannot be read; left as it is\n",
                     r.href.c_str());
        fetched.pop_back();
    }
    SyncPlan plan = sync_plan(locals, known, listing, fetched, server.collection, o.prefer);
    const std::string unsafe = sync_safety(plan);
    if (!unsafe.empty() && !o.force)
        return give_up(unsafe + "; nothing was changed (--force syncs all the same, --dry-run shows what)");
    if (o.dry_run) {
        tell(plan, true);
        show_plan(plan);
        std::string ignored;
        batch_close(&ignored);
        return 0;
    }
    props_resume(server, target);
    Run run{store, server, target, o.prefer, {}, {}, plan.notices};
    // Cards whose server version came with a new ETag but nothing to do.
    std::vector<StoreSynced> seen_again;
    for (const SyncStep& s : plan.steps)
        if (s.local == SL_NONE && s.server == SS_NONE && s.remote != nullptr)
            seen_again.push_back(run.synced(s, s.etag, s.remote->hash));
    if (!take_kept(store, plan.steps, &why) || !store_synced_put(store, target, seen_again, &why))
        return give_up("the card store: " + why);
    std::vector<SyncRemote> extra;
    extra.reserve(plan.steps.size());  // steps point into it
    // Into a book never synced with and found empty.
    if (known.empty() && token.empty() && listing.total == 0 && server.whole_put &&
        !run.bulk(plan.steps, &new_token, &why))
        return give_up(why);
    if (!run.server_side(plan.steps, extra, &why)) return give_up(why);
    if (!run.card_file_side(plan.steps, &why)) return give_up(why);
    std::vector<std::string> forget = run.forgotten;
    for (const SyncStep& s : plan.steps)
        if (s.forget) forget.push_back(s.uid);
    if (!store_synced_put(store, target, run.done, &why) || !store_synced_forget(store, target, forget, &why) ||
        !store_target_set_token(store, target, new_token, &why))
        return give_up("the card store: " + why);
    if (!batch_close(&why)) return refuse(why);
    tell(plan, false);
    std::printf("synced with %s: %ld uploaded, %ld removed there; %ld added, %ld changed, %ld removed here%s\n",
                target.c_str(), run.uploaded, run.removed_there, run.added, run.changed, run.removed_here,
                run.left > 0 ? ("; " + std::to_string(run.left) + " left for the next sync").c_str() : "");
    return 0;
}
