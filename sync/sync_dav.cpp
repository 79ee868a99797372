// CardDAV requests and their answers (sync_dav.h).
#include "sync/sync_dav.h"

#include <algorithm>

namespace {

// Builds CardDAV requests and turns the multistatus answers into an address book's path, a listing
// of changes or fetched cards. Requests made one at a time go through dav_ask, which sends,
// follows redirects and parses; dav_fetch sends its batches together, while dav_put and dav_delete
// only build a request for the caller to send. Discovery fills in the origin, collection and
// has_token of DavServer, which listing and fetching then read, so those must be set first.
constexpr const char* XML_TYPE = "Content-Type: application/xml; charset=utf-8";

// One body serves every step of discovery: the given address, the principal, the home and the
// books listed in it.
const char* const PROPFIND_SELF =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop>"
    "<d:resourcetype/><d:current-user-principal/><d:displayname/><d:supported-report-set/>"
    "<c:addressbook-home-set/></d:prop></d:propfind>";

// The resourcetype is asked for so that dav_listing can leave out nested collections.
const char* const PROPFIND_ETAGS =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>";

// Whether the book offers sync-collection is told by its reports, not by
// asking for its sync-token: a server may work the token out of every
// card it holds.
void take_collection(DavServer& server, const std::string& path, const DavResponse& r) {
    // The path must end in "/": dav_listing leaves out the book's own entry by comparing hrefs
    // with it exactly.
    server.collection = path;
    server.has_token = r.sync_report;
}

std::string with_slash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string last_segment(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    // "/user/work/" gives "work". With no slash left, rfind returns npos, and npos + 1 wraps to 0,
    // so the whole text is returned.
    return path.substr(path.rfind('/') + 1);
}

bool choose_book(DavServer& server, const std::string& home, const std::string& book, std::string* why) {
    DavMultistatus books;
    // Depth 1 brings the home's direct members, and the home itself may be among them; the
    // addressbook test below drops what is no book.
    if (!dav_ask(server, "PROPFIND", home, PROPFIND_SELF, "1", &books, why)) return false;
    for (const DavResponse& r : books.responses) {
        if (!r.addressbook) continue;
        const std::string path = with_slash(dav_href_path(server, r.href));
        // A match on either the display name or the last path segment is enough, compared exactly.
        // With an empty name the first book in the server's order is taken.
        if (!book.empty() && r.displayname != book && last_segment(path) != book) continue;
        take_collection(server, path, r);
        return true;
    }
    *why = book.empty() ? "the server has no address book at " + home
                        : "the server has no address book named " + book + " at " + home;
    return false;
}

}  // namespace

// Each character is looked at once, so the "&" of an entity just written is not escaped again. The
// quote is included because the result may also stand in a double-quoted attribute.
std::string dav_xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string dav_href_path(const DavServer& server, const std::string& href) {
    if (href.rfind(server.origin, 0) == 0) return href.substr(server.origin.size());
    std::string origin, path;
    // For an absolute URL of another origin only the path is kept, so later requests still go to
    // server.origin.
    if (dav_split_url(href, &origin, &path)) return path;
    return href;
}

HttpRequest dav_request(const DavServer& server, const char* method, const std::string& path, std::string body,
                        const char* depth) {
    HttpRequest r;
    r.method = method;
    r.url = server.origin + path;
    r.body = std::move(body);
    r.quiet_seconds = server.quiet_seconds;
    // A request without a body, such as a DELETE, carries no content type.
    if (!r.body.empty()) r.headers.push_back(XML_TYPE);
    if (depth != nullptr) r.headers.push_back(std::string("Depth: ") + depth);
    return r;
}

bool dav_ask(DavServer& server, const char* method, std::string path, const std::string& body, const char* depth,
             DavMultistatus* out, std::string* why, int* status) {
    // At most five requests are sent, counting the first; a redirect in answer to the fifth ends
    // in the error below.
    for (int hop = 0; hop < 5; hop++) {
        const HttpResponse response = http_one(server.http, dav_request(server, method, path, body, depth));
        if (status) *status = int(response.status);
        // A redirect repeats the same method, body and Depth at the new path. One without a
        // Location is left to dav_failure, which reports its status.
        if (response.error.empty() && response.status >= 301 && response.status <= 308 &&
            !response.location.empty()) {
            path = dav_href_path(server, response.location);
            continue;
        }
        *why = dav_failure(response, std::string(method) + " " + path);
        // An empty text from dav_failure means a 2xx answer, and only then is the body parsed.
        if (!why->empty()) return false;
        if (dav_parse(response.body, out, why)) return true;
        *why = std::string(method) + " " + path + ": " + *why;
        return false;
    }
    *why = std::string(method) + " " + path + ": too many redirects";
    return false;
}

bool dav_split_url(const std::string& url, std::string* origin, std::string* path) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string name = url.substr(0, scheme);
    if (name != "http" && name != "https") return false;
    const size_t slash = url.find('/', scheme + 3);
    *origin = url.substr(0, slash);
    *path = slash == std::string::npos ? "/" : url.substr(slash);
    return origin->size() > scheme + 3;
}

std::string dav_failure(const HttpResponse& response, const std::string& what) {
    // A transport error comes before the status and is returned as it is, without `what`.
    if (!response.error.empty()) return response.error;
    const long s = response.status;
    if (s >= 200 && s < 300) return "";
    if (s == 401) return what + ": the server refused the login (401)";
    if (s == 403) return what + ": the server forbids it (403)";
    if (s == 404) return what + ": not found on the server (404)";
    if (s >= 500) return what + ": the server failed (" + std::to_string(s) + ")";
    return what + ": the server answered " + std::to_string(s);
}

bool dav_discover(DavServer& server, const std::string& url, const std::string& book, std::string* why) {
    std::string path;
    if (!dav_split_url(url, &server.origin, &path)) {
        *why = url + ": not an http:// or https:// address";
        return false;
    }
    DavMultistatus self;
    if (!dav_ask(server, "PROPFIND", path, PROPFIND_SELF, "0", &self, why)) return false;
    // When the address is itself a book it is taken at once, and the name in `book` is not
    // compared.
    if (!self.responses.empty() && self.responses[0].addressbook) {
        take_collection(server, with_slash(path), self.responses[0]);
        return true;
    }
    std::string principal = self.responses.empty() ? "" : self.responses[0].principal;
    // The well-known address is asked only when the given one names no principal; if that request
    // fails, discovery ends there.
    if (principal.empty()) {
        DavMultistatus known;
        if (!dav_ask(server, "PROPFIND", "/.well-known/carddav", PROPFIND_SELF, "0", &known, why)) return false;
        principal = known.responses.empty() ? "" : known.responses[0].principal;
    }
    if (principal.empty()) {
        *why = url + ": no address book there, and the server names no user principal";
        return false;
    }
    DavMultistatus home;
    if (!dav_ask(server, "PROPFIND", dav_href_path(server, principal), PROPFIND_SELF, "0", &home, why)) return false;
    const std::string home_path = home.responses.empty() ? "" : home.responses[0].home;
    if (home_path.empty()) {
        *why = url + ": the server names no address-book home for the user";
        return false;
    }
    return choose_book(server, dav_href_path(server, home_path), book, why);
}

bool dav_listing(DavServer& server, const std::vector<StoreSynced>& known, const std::string& token,
                 SyncListing* listing, std::string* new_token, std::string* why) {
    *listing = SyncListing{};
    // Stays empty when the PROPFIND below does the listing, so a caller that keeps it asks for
    // everything the next time.
    new_token->clear();
    DavMultistatus ms;
    if (server.has_token) {
        const std::string body =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" + dav_xml_escaped(token) +
            "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>";
        // Kept apart from the error text because the status decides whether a failed REPORT may
        // fall back to the full listing.
        int status = 0;
        if (dav_ask(server, "REPORT", server.collection, body, nullptr, &ms, why, &status)) {
            *new_token = ms.sync_token;
            // Radicale, told by its tokens, writes a whole address book PUT
            // on the collection (the cards in one text) in one go.
            server.whole_put = ms.sync_token.rfind("http://radicale.org/ns/sync/", 0) == 0;
            for (const DavResponse& r : ms.responses) {
                const std::string href = dav_href_path(server, r.href);
                if (href == server.collection) continue;
                // In a sync-collection answer a 404 marks a card removed since the token; other
                // entries count as changed, new cards included.
                if (r.status == 404)
                    listing->gone.insert(href);
                else
                    listing->changed[href] = r.etag;
            }
            // The collection's size from the last sync and the changes.
            std::set<std::string> live;
            // With 10 cards known, 2 gone and 3 changed of which 1 is new, the total is 10 - 2 + 1
            // = 9. The set keeps a changed card that was already known from counting twice.
            for (const StoreSynced& k : known) live.insert(k.href);
            for (const std::string& h : listing->gone) live.erase(h);
            for (const auto& [h, etag] : listing->changed) live.insert(h);
            listing->total = long(live.size());
            return true;
        }
        // A token the server no longer knows: the full listing below.
        if (token.empty() || (status != 403 && status != 409 && status != 400)) return false;
    }
    if (!dav_ask(server, "PROPFIND", server.collection, PROPFIND_ETAGS, "1", &ms, why)) return false;
    std::set<std::string> present;
    for (const DavResponse& r : ms.responses) {
        const std::string href = dav_href_path(server, r.href);
        if (href == server.collection || r.collection || r.status != 200) continue;
        present.insert(href);
        // Here changed holds every card present, whether or not its ETag differs from the one in
        // `known`.
        listing->changed[href] = r.etag;
    }
    // This listing names no removals, so a known card that is absent from it counts as gone.
    for (const StoreSynced& k : known)
        if (present.count(k.href) == 0) listing->gone.insert(k.href);
    listing->total = long(present.size());
    return true;
}

bool dav_fetch(DavServer& server, const std::vector<std::string>& hrefs, std::vector<DavResponse>* cards,
               std::string* why) {
    std::vector<HttpRequest> requests;
    // 250 hrefs make three requests, of 100, 100 and 50. No hrefs make none, and the result is
    // true with no cards.
    for (size_t at = 0; at < hrefs.size(); at += DAV_MULTIGET_BATCH) {
        std::string body =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
            "<d:prop><d:getetag/><c:address-data/></d:prop>";
        for (size_t k = at; k < std::min(hrefs.size(), at + DAV_MULTIGET_BATCH); k++)
            body += "<d:href>" + dav_xml_escaped(hrefs[k]) + "</d:href>";
        body += "</c:addressbook-multiget>";
        requests.push_back(dav_request(server, "REPORT", server.collection, std::move(body), "1"));
    }
    std::vector<HttpResponse> responses(requests.size());
    http_run(server.http, requests, responses, DAV_PARALLEL);
    cards->clear();
    // One failed batch fails the whole call; cards may then already hold those of earlier batches,
    // so use it only when the result is true.
    for (const HttpResponse& response : responses) {
        *why = dav_failure(response, "fetching cards from " + server.collection);
        if (!why->empty()) return false;
        DavMultistatus ms;
        if (!dav_parse(response.body, &ms, why)) return false;
        for (DavResponse& r : ms.responses) {
            if (r.status != 200 || r.address_data.empty()) continue;
            // Made a path before the move, so that callers can compare it with the hrefs of a
            // listing.
            r.href = dav_href_path(server, r.href);
            cards->push_back(std::move(r));
        }
    }
    return true;
}

HttpRequest dav_put(const DavServer& server, const std::string& href, const std::string& vcard,
                    const std::string& etag) {
    HttpRequest r = dav_request(server, "PUT", href, vcard, nullptr);
    // Assigning the list replaces the XML content type that dav_request added for the body. The
    // condition makes the server refuse the write when the card has changed since that ETag or,
    // for a new card, when something already stands at the href.
    r.headers = {"Content-Type: text/vcard; charset=utf-8",
                 etag.empty() ? std::string("If-None-Match: *") : "If-Match: " + etag};
    return r;
}

HttpRequest dav_delete(const DavServer& server, const std::string& href, const std::string& etag) {
    HttpRequest r = dav_request(server, "DELETE", href, "", nullptr);
    // Without an ETag the card is removed whatever its state on the server.
    if (!etag.empty()) r.headers.push_back("If-Match: " + etag);
    return r;
}
