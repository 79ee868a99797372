// The sync's portable logic without a server: the field merge against the
// last synced version (a table of cases), the plan's steps for each way a
// card can have changed on the two sides, the safety stops, and the small
// readers (a vCard's UID, ~/.netrc, a multistatus answer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/sync_login.h"
#include "sync/sync_merge.h"
#include "sync/sync_plan.h"
#include "sync/sync_vcard.h"
#include "sync/sync_xml.h"

namespace {

// Every card starts from a cleared record, so two cards built here can differ only in the three
// fields set below. A position or telephone left out is empty text.
CardRecord card(const char* name, const char* position = "", const char* tel = "") {
    CardRecord c;
    record_clear(c);
    card_field_set(c, CF_NAME, name);
    card_field_set(c, CF_POSITION, position);
    card_field_set(c, CF_TEL_MAIN, tel);
    return c;
}

std::string position(const CardRecord& c) { return std::string(card_field_text(c, CF_POSITION)); }

// Each row varies the position alone and keeps the name equal on both sides, so a row can yield at
// most one conflict, and that one must be on CF_POSITION.
TEST(SyncMerge, EachFieldAgainstTheBase) {
    struct Case {
        const char* base;  // nullptr: no base
        const char* here;
        const char* there;
        SyncPrefer prefer;
        const char* result;
        bool conflict;
    };
    const Case cases[] = {
        {"a", "a", "a", SYNC_PREFER_CARD_FILE, "a", false},     // unchanged
        {"a", "b", "a", SYNC_PREFER_CARD_FILE, "b", false},     // changed here only
        {"a", "a", "b", SYNC_PREFER_CARD_FILE, "b", false},     // changed there only
        {"a", "b", "b", SYNC_PREFER_CARD_FILE, "b", false},     // the same change on both sides
        {"a", "b", "c", SYNC_PREFER_CARD_FILE, "b", true},      // both, differently
        {"a", "b", "c", SYNC_PREFER_SERVER, "c", true},
        {"a", "", "a", SYNC_PREFER_SERVER, "", false},          // emptied here
        {"a", "", "c", SYNC_PREFER_CARD_FILE, "", true},        // emptied here, changed there
        {nullptr, "b", "b", SYNC_PREFER_CARD_FILE, "b", false},
        {nullptr, "", "c", SYNC_PREFER_CARD_FILE, "c", false},  // no base: the filled side
        {nullptr, "b", "", SYNC_PREFER_SERVER, "b", false},
        {nullptr, "b", "c", SYNC_PREFER_SERVER, "c", true},
    };
    for (const Case& c : cases) {
        // A row without a base still builds a record, since the text may not be null here. It is
        // the nullptr passed to sync_merge on the next line that says there is no base.
        const CardRecord base = card("Name", c.base ? c.base : "");
        const SyncMerged m = sync_merge(c.base ? &base : nullptr, card("Name", c.here), card("Name", c.there), c.prefer);
        EXPECT_EQ(position(m.card), c.result) << (c.base ? c.base : "-") << " " << c.here << " " << c.there;
        // This must be an ASSERT: the checks below read conflicts[0], which does not exist when
        // the count is wrong.
        ASSERT_EQ(m.conflicts.size(), c.conflict ? 1u : 0u) << c.here << " " << c.there;
        if (c.conflict) {
            EXPECT_EQ(m.conflicts[0].field, CF_POSITION);
            // The conflict keeps the texts of both sides whichever one won. In the row a, b, c
            // with the server preferred, the merged card has "c" and the conflict still holds "b"
            // and "c".
            EXPECT_EQ(m.conflicts[0].card_file, c.here);
            EXPECT_EQ(m.conflicts[0].server, c.there);
        }
    }
}

// Both cards differ from the base, but in different fields: the position changed here and the
// telephone there. The merge takes one change from each side and reports no conflict, because it
// compares field by field and not card by card.
TEST(SyncMerge, FieldsMergeIndependently) {
    const CardRecord base = card("Name", "Staff", "03-1111");
    const SyncMerged m = sync_merge(&base, card("Name", "Boss", "03-1111"), card("Name", "Staff", "03-2222"),
                                    SYNC_PREFER_CARD_FILE);
    EXPECT_EQ(position(m.card), "Boss");
    EXPECT_EQ(card_field_text(m.card, CF_TEL_MAIN), "03-2222");
    EXPECT_TRUE(m.conflicts.empty());
}

// Builds the stored state of a card at its last sync. The etag "1" differs from the "2" that
// remote() gives, so a fetched card carries another version than the stored one.
StoreSynced known(const char* uid, const CardRecord& base, bool removed = false) {
    StoreSynced k;
    k.uid = uid;
    // The listing names vanished cards by href alone, so this path has to have the same form as
    // the entries put in listing.gone.
    k.href = std::string("/book/") + uid + ".vcf";
    k.etag = "\"1\"";
    k.base = base;
    k.removed = removed;
    return k;
}

// Without an href the card gets the path known() would give it. Passing one stands for a card
// whose file on the server is not named after its UID.
SyncRemote remote(const char* uid, const CardRecord& c, const char* href = nullptr) {
    SyncRemote r;
    r.uid = uid;
    r.href = href ? href : std::string("/book/") + uid + ".vcf";
    r.etag = "\"2\"";
    r.card = c;
    return r;
}

// The result points into plan.steps, so the plan must outlive it. nullptr means the plan has no
// step for that UID, which is what an unchanged card should give.
const SyncStep* step_of(const SyncPlan& plan, const std::string& uid) {
    for (const SyncStep& s : plan.steps)
        if (s.uid == uid) return &s;
    return nullptr;
}

TEST(SyncPlan, EveryWayACardChanged) {
    const CardRecord a = card("A", "Staff");
    // The number in each entry is the card's record number; the step for "there" is expected to
    // hand back its 4 as recno.
    std::vector<SyncLocal> locals = {
        {"same", a, 1},      {"edited", card("A", "Boss"), 2}, {"new", card("N"), 3},
        {"there", a, 4},     {"both", card("A", "Boss"), 5},   {"gone-there", a, 6},
        {"kept", card("A", "Boss"), 7}, {"resumed", card("R"), 8},
    };
    // "new" and "resumed" have no entry here, so they count as never synced. The three removed
    // cards are the reverse: they have an entry marked as removed and no local card.
    std::vector<StoreSynced> known_cards = {
        known("same", a),       known("edited", a),     known("there", a),   known("both", a),
        known("gone-there", a), known("kept", a),       known("removed-here", a, true),
        known("removed-both", a, true), known("removed-changed", a, true),
    };
    SyncListing listing;
    // "gone-there" is unchanged here and follows the server's removal, while "kept" was edited
    // here, so the edit wins and the card is created on the server again.
    listing.gone = {"/book/gone-there.vcf", "/book/kept.vcf", "/book/removed-both.vcf"};
    std::vector<SyncRemote> fetched = {
        remote("there", card("A", "Chief")), remote("both", card("A", "Chief")),
        remote("removed-changed", card("A", "Chief")), remote("fresh", card("F"), "/book/x.vcf"),
        remote("resumed", card("R")),
    };
    // Deletions on the server are measured against this total. The plan has one, for
    // "removed-here", and one in 20 must not trip the safety check at the end.
    listing.total = 20;
    const SyncPlan plan = sync_plan(locals, known_cards, listing, fetched, "/book/", SYNC_PREFER_CARD_FILE);

    EXPECT_EQ(step_of(plan, "same"), nullptr);
    struct Expect {
        const char* uid;
        SyncLocalAction local;
        SyncServerAction server;
        const char* position;
    };
    // "resumed" is equal on both sides but has no synced version, so it gets a step with no action
    // on either side, unlike "same", which gets none. "removed-here" expects an empty position,
    // while "gone-there" still carries the text of the local card to be removed.
    const Expect expected[] = {
        {"edited", SL_NONE, SS_UPDATE, "Boss"},       {"new", SL_NONE, SS_CREATE, ""},
        {"there", SL_UPDATE, SS_NONE, "Chief"},       {"both", SL_NONE, SS_UPDATE, "Boss"},
        {"gone-there", SL_REMOVE, SS_NONE, "Staff"},  {"kept", SL_NONE, SS_CREATE, "Boss"},
        {"removed-here", SL_NONE, SS_DELETE, ""},     {"removed-both", SL_NONE, SS_NONE, ""},
        {"removed-changed", SL_APPEND, SS_NONE, "Chief"}, {"fresh", SL_APPEND, SS_NONE, ""},
        {"resumed", SL_NONE, SS_NONE, ""},
    };
    for (const Expect& e : expected) {
        const SyncStep* s = step_of(plan, e.uid);
        // The step is dereferenced below, so a missing one has to end the test here.
        ASSERT_NE(s, nullptr) << e.uid;
        EXPECT_EQ(s->local, e.local) << e.uid;
        EXPECT_EQ(s->server, e.server) << e.uid;
        EXPECT_EQ(position(s->card), e.position) << e.uid;
    }
    // A card new to the server gets the book's path, its UID and ".vcf"; a card first seen on the
    // server keeps the href it came with, even though its UID is "fresh".
    EXPECT_EQ(step_of(plan, "new")->href, "/book/new.vcf");
    EXPECT_EQ(step_of(plan, "fresh")->href, "/book/x.vcf");
    EXPECT_EQ(step_of(plan, "there")->recno, 4);
    EXPECT_TRUE(step_of(plan, "removed-both")->forget);
    EXPECT_TRUE(step_of(plan, "removed-changed")->revive);
    // The conflict on "both" and the two cards kept though removed on a side.
    int conflicts = 0, kept = 0;
    // The conditional yields one of the two counters itself, which is then incremented. The two
    // kept cards are "kept" and "removed-changed".
    for (const SyncNotice& n : plan.notices) (n.is_conflict ? conflicts : kept)++;
    EXPECT_EQ(conflicts, 1);
    EXPECT_EQ(kept, 2);
    // An empty text means that nothing stops the plan.
    EXPECT_EQ(sync_safety(plan), "");
}

// The three cards are the same here and in the stored state, so in the first three plans only the
// listing decides how many would be removed.
TEST(SyncPlan, SafetyStops) {
    const CardRecord a = card("A");
    std::vector<SyncLocal> locals = {{"1", a, 1}, {"2", a, 2}, {"3", a, 3}};
    std::vector<StoreSynced> k = {known("1", a), known("2", a), known("3", a)};
    SyncListing empty;  // the server holds nothing
    empty.gone = {"/book/1.vcf", "/book/2.vcf", "/book/3.vcf"};
    EXPECT_NE(sync_safety(sync_plan(locals, k, empty, {}, "/book/", SYNC_PREFER_CARD_FILE)).find("empty"),
              std::string::npos);
    SyncListing two_gone;
    two_gone.gone = {"/book/1.vcf", "/book/2.vcf"};
    two_gone.total = 1;
    EXPECT_NE(sync_safety(sync_plan(locals, k, two_gone, {}, "/book/", SYNC_PREFER_CARD_FILE)).find("2 of the card file's 3"),
              std::string::npos);
    // With three cards, one removal passes and two stop the plan.
    SyncListing one_gone;
    one_gone.gone = {"/book/1.vcf"};
    one_gone.total = 2;
    EXPECT_EQ(sync_safety(sync_plan(locals, k, one_gone, {}, "/book/", SYNC_PREFER_CARD_FILE)), "");
    // Two of three removed here: two of the server's three would go.
    SyncListing none;
    none.total = 3;
    std::vector<SyncLocal> one_left = {{"1", a, 1}};
    // The marks are set last because k is shared: the plans above need these cards as still
    // present.
    k[1].removed = k[2].removed = true;
    EXPECT_NE(sync_safety(sync_plan(one_left, k, none, {}, "/book/", SYNC_PREFER_CARD_FILE)).find("of the server's 3"),
              std::string::npos);
}

TEST(SyncText, UidsHrefsAndNetrc) {
    // The property has a group prefix and a folded value. Dropping the line break with the blank
    // after it joins "ab" and "c\,d", and undoing the escape gives "abc,d".
    EXPECT_EQ(sync_vcard_uid("BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.UID:ab\r\n c\\,d\r\nEND:VCARD\r\n"), "abc,d");
    // "UID:" inside another property's value is not a UID, and lines ending in LF alone are read
    // too.
    EXPECT_EQ(sync_vcard_uid("BEGIN:VCARD\nFN:UID:x\nEND:VCARD\n"), "");
    // The slash in the UID becomes %2F, so it cannot add a path segment. The two UTF-8 bytes are
    // escaped one by one.
    EXPECT_EQ(sync_new_href("/b/", "a b/\xC3\xA9"), "/b/a%20b%2F%C3%A9.vcf");
    EXPECT_EQ(sync_host_of("https://u@[::1]:8443"), "::1");
    EXPECT_EQ(sync_host_of("http://dav.localhost:80"), "dav.localhost");

    const char* netrc = "machine other login x password no\nmachine dav.localhost login alice password one\n"
                        "machine dav.localhost login bob password two\ndefault login anon password any\n";
    std::string login, password;
    // With an empty login the first entry for the host is taken.
    EXPECT_TRUE(sync_netrc_find(netrc, "dav.localhost", &login, &password));
    EXPECT_EQ(login, "alice");
    EXPECT_EQ(password, "one");
    // The login is input as well as output: a name already in it selects the entry with that name,
    // here the second one for the same host.
    login = "bob";
    EXPECT_TRUE(sync_netrc_find(netrc, "dav.localhost", &login, &password));
    EXPECT_EQ(password, "two");
    // Emptied so that "bob" is not asked for again; a host without an entry then falls to the
    // default one.
    login.clear();
    EXPECT_TRUE(sync_netrc_find(netrc, "elsewhere", &login, &password));
    EXPECT_EQ(password, "any");
    login.clear();
    EXPECT_FALSE(sync_netrc_find("machine a login b password c", "z", &login, &password));
}

TEST(SyncText, MultistatusAnswers) {
    const char* answer =
        "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
        "<response><href>/b/1.vcf</href><propstat><prop><getetag>\"e1\"</getetag>"
        "<C:address-data>BEGIN:VCARD&#13;\nEND:VCARD</C:address-data></prop><status>HTTP/1.1 200 OK</status></propstat>"
        "<propstat><prop><displayname/></prop><status>HTTP/1.1 404 Not Found</status></propstat></response>"
        "<response><href>/b/2.vcf</href><status>HTTP/1.1 404 Not Found</status></response>"
        "<response><href>/b/</href><propstat><prop><resourcetype><collection/><C:addressbook/></resourcetype>"
        "<displayname>Cards</displayname><sync-token>tok</sync-token><X:color xmlns:X=\"urn:x\">red</X:color>"
        "<supported-report-set><supported-report><report><C:addressbook-multiget/></report></supported-report>"
        "<supported-report><report><sync-collection/></report></supported-report></supported-report-set>"
        "</prop><status>HTTP/1.1 200 OK</status></propstat></response>"
        "<sync-token>next</sync-token></multistatus>";
    DavMultistatus ms;
    std::string why;
    ASSERT_TRUE(dav_parse(answer, &ms, &why)) << why;
    // The checks below index the responses, so a wrong count must stop the test.
    ASSERT_EQ(ms.responses.size(), 3u);
    EXPECT_EQ(ms.responses[0].etag, "\"e1\"");
    // XML parsers turn a literal CR LF into LF, so the answer writes the CR as a character
    // reference, and it has to survive in the card's text.
    EXPECT_EQ(ms.responses[0].address_data, "BEGIN:VCARD\r\nEND:VCARD");
    EXPECT_EQ(ms.responses[1].status, 404);
    EXPECT_TRUE(ms.responses[2].addressbook);
    EXPECT_EQ(ms.responses[2].displayname, "Cards");
    // sync-token occurs at two levels: "tok" belongs to the book's response and "next" to the
    // whole answer, and the two must not be mixed up.
    EXPECT_EQ(ms.responses[2].sync_token, "tok");
    EXPECT_TRUE(ms.responses[2].sync_report);
    EXPECT_FALSE(ms.responses[0].sync_report);
    // The properties that are text alone, for a book's to be set back.
    ASSERT_EQ(ms.responses[2].text_props.size(), 3u);
    // The three are displayname, sync-token and color, in document order; resourcetype and the
    // report set hold elements and are left out. The namespace is the URI, not the prefix X.
    EXPECT_EQ(ms.responses[2].text_props[2].ns, "urn:x");
    EXPECT_EQ(ms.responses[2].text_props[2].name, "color");
    EXPECT_EQ(ms.responses[2].text_props[2].text, "red");
    EXPECT_EQ(ms.sync_token, "next");
    // Well-formed XML is not enough: the root element must be a multistatus.
    EXPECT_FALSE(dav_parse("<html>login</html>", &ms, &why));
    EXPECT_FALSE(dav_parse("<!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><multistatus xmlns=\"DAV:\">&x;",
                           &ms, &why));
}

}  // namespace
