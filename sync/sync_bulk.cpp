// A first sync's cards in one upload (sync_bulk.h).
#include "sync/sync_bulk.h"

#include <vector>

#include "sync/sync_plan.h"
#include "sync/sync_vcard.h"

namespace {

const char* const PROPFIND_ALL =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:allprop/></d:propfind>";

const char* const PROPFIND_ETAGS =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/><d:sync-token/></d:prop></d:propfind>";

// The properties the server makes of the book's state, not set by anyone.
bool is_live(const DavTextProp& p) {
    static constexpr const char* LIVE[] = {"getetag",     "getlastmodified", "getcontenttype", "getcontentlength",
                                           "sync-token",  "creationdate",    "getctag",        "lockdiscovery",
                                           "supportedlock"};
    for (const char* name : LIVE)
        if (p.name == name) return true;
    return false;
}

std::string trimmed_path(std::string path) {
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// What the PUT writes over and must be set back: the book's own text
// properties. Radicale names a book without a name by its path; that name
// is no property of the book's.
std::vector<DavTextProp> own_props(const DavServer& server, const DavResponse& book) {
    std::vector<DavTextProp> props;
    for (const DavTextProp& p : book.text_props) {
        if (is_live(p)) continue;
        if (p.ns == "DAV:" && p.name == "displayname" && p.text == trimmed_path(server.collection)) continue;
        props.push_back(p);
    }
    return props;
}

std::string proppatch_body(const std::vector<DavTextProp>& props) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propertyupdate xmlns:d=\"DAV:\"><d:set><d:prop>";
    for (const DavTextProp& p : props)
        body += "<p:" + p.name + " xmlns:p=\"" + dav_xml_escaped(p.ns) + "\">" + dav_xml_escaped(p.text) + "</p:" +
            p.name + ">";
    return body + "</d:prop></d:set></d:propertyupdate>";
}

bool is_book(const DavServer& server, const DavResponse& r) {
    std::string path = dav_href_path(server, r.href);
    if (path.empty() || path.back() != '/') path += '/';
    return path == server.collection;
}

// Where each card sent went: at the href of its UID, as Radicale names a
// card, else found by reading the UIDs of the cards left over. *token the
// book's sync-token of the same listing when the book holds the cards sent
// and nothing else (then no later change can be missed from it), else
// empty.
bool find_placed(DavServer& server, std::span<const DavBulkCard> cards, std::map<std::string, DavPlaced>* placed,
                 std::string* token, std::string* why) {
    DavMultistatus ms;
    if (!dav_ask(server, "PROPFIND", server.collection, PROPFIND_ETAGS, "1", &ms, why)) return false;
    std::map<std::string, std::string> etags;  // by href
    std::string book_token;
    for (const DavResponse& r : ms.responses) {
        if (is_book(server, r)) book_token = r.sync_token;
        else if (!r.collection && r.status == 200) etags[dav_href_path(server, r.href)] = r.etag;
    }
    const size_t held = etags.size();
    std::map<std::string, const DavBulkCard*> wanted;  // by UID
    for (const DavBulkCard& c : cards) {
        auto at = etags.find(sync_new_href(server.collection, c.uid));
        if (at == etags.end()) {
            wanted[c.uid] = &c;
            continue;
        }
        (*placed)[c.uid] = {at->first, at->second};
        etags.erase(at);
    }
    if (!wanted.empty() && !etags.empty()) {
        std::vector<std::string> hrefs;
        for (const auto& [href, etag] : etags) hrefs.push_back(href);
        std::vector<DavResponse> found;
        if (!dav_fetch(server, hrefs, &found, why)) return false;
        for (const DavResponse& r : found) {
            const std::string uid = sync_vcard_uid(r.address_data);
            if (wanted.count(uid) > 0 && placed->count(uid) == 0) (*placed)[uid] = {r.href, r.etag};
        }
    }
    *token = placed->size() == held ? book_token : "";
    return true;
}

}  // namespace

bool dav_set_props(DavServer& server, const std::string& body, std::string* why) {
    DavMultistatus ms;
    if (!dav_ask(server, "PROPPATCH", server.collection, body, nullptr, &ms, why)) return false;
    // Each property sent (one namespace declaration each, as
    // proppatch_body writes them) comes back in a propstat of status 200.
    size_t sent = 0;
    for (size_t at = body.find(" xmlns:p=\""); at != std::string::npos; at = body.find(" xmlns:p=\"", at + 1)) sent++;
    if (!ms.responses.empty() && ms.responses[0].text_props.size() == sent) return true;
    *why = "PROPPATCH " + server.collection + ": the server did not take every property";
    return false;
}

bool dav_bulk_prepare(DavServer& server, DavBulkBook* book, std::string* note, std::string* why) {
    *book = DavBulkBook{};
    note->clear();
    DavMultistatus ms;
    if (!dav_ask(server, "PROPFIND", server.collection, PROPFIND_ALL, "1", &ms, why)) return false;
    const DavResponse* self = nullptr;
    for (const DavResponse& r : ms.responses) {
        if (!is_book(server, r)) {
            *note = "the address book is not empty now; the cards go one by one";
            return true;
        }
        self = &r;
    }
    if (self == nullptr || !self->has_etag || self->etag.empty()) {
        *note = "the address book names no ETag; the cards go one by one";
        return true;
    }
    book->ready = true;
    book->etag = self->etag;
    const std::vector<DavTextProp> props = own_props(server, *self);
    if (!props.empty()) book->restore = proppatch_body(props);
    return true;
}

bool dav_bulk_upload(DavServer& server, const DavBulkBook& book, std::span<const DavBulkCard> cards,
                     std::map<std::string, DavPlaced>* placed, std::string* token, bool* props_back,
                     std::string* note, std::string* why) {
    placed->clear();
    note->clear();
    *props_back = book.restore.empty();
    std::string body;
    for (const DavBulkCard& c : cards) body += c.vcard;
    HttpRequest put = dav_request(server, "PUT", server.collection, std::move(body), nullptr);
    put.headers = {"Content-Type: text/vcard; charset=utf-8", "If-Match: " + book.etag};
    const HttpResponse r = http_one(server.http, put);
    if (r.error.empty() && (r.status < 200 || r.status >= 300)) {
        *note = "the server did not take the cards in one upload (" + std::to_string(r.status) +
            "); they go one by one";
        *props_back = true;
        return true;
    }
    // Taken, or the answer lost on the way: either way the properties go
    // back (the same values, if nothing was written) and the book is read.
    std::string failed;
    if (!*props_back) {
        *props_back = dav_set_props(server, book.restore, &failed);
        if (!*props_back) *note = "the address book's properties are not set back yet: " + failed;
    }
    return find_placed(server, cards, placed, token, why);
}
