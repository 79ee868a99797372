// The CardDAV side of a sync: finding the address book from a server's
// address, listing what changed (sync-collection where the collection has
// a sync-token, else a PROPFIND of the ETags), fetching cards with
// addressbook-multiget in batches, and the requests that write and remove
// cards. Every failure comes back as one line saying what failed.
//
// Portable: builds requests and reads answers through sync_http.h and
// sync_xml.h.
#pragma once

#include <string>
#include <vector>

#include "sync/sync_http.h"
#include "sync/sync_plan.h"
#include "sync/sync_xml.h"

struct DavServer {
    HttpClient http;
    std::string origin;      // "https://host:port"
    std::string collection;  // the address book's path, ending in "/"
    bool has_token = false;  // the collection offers sync-collection
    bool whole_put = false;  // the server takes a PUT of a whole address book on the collection
    long quiet_seconds = 0;  // how long a request may wait for the server's first bytes (0: the usual)
};

// The wait for a server that reads or writes a book of `cards` cards before
// it answers (a whole upload, a listing): 20 ms a card on top of the usual
// 30 s (Radicale takes about 4 ms a card).
constexpr long dav_quiet_seconds(size_t cards) { return 30 + long(cards / 50); }

// Requests in flight at once. Servers written in Python (Radicale among
// them) listen with a backlog of 5: more connections opened at once drop
// a SYN now and then, which costs a second until it is sent again.
constexpr int DAV_PARALLEL = 4;
constexpr size_t DAV_MULTIGET_BATCH = 100;

// Splits an http(s) URL into its origin and path ("/" when none); false
// when it is no http or https URL.
bool dav_split_url(const std::string& url, std::string* origin, std::string* path);

// Finds the address book: URL itself when it is one, else through the
// principal's address-book home (the first book, or the one whose name or
// last path segment is `book`).
bool dav_discover(DavServer& server, const std::string& url, const std::string& book, std::string* why);

// What changed since `token` (empty: everything); *new_token the token to
// keep once the changes are applied (empty without sync-collection).
// `known` gives the hrefs and ETags of the last sync, for the listing
// without a token.
bool dav_listing(DavServer& server, const std::vector<StoreSynced>& known, const std::string& token,
                 SyncListing* listing, std::string* new_token, std::string* why);

// The cards at these hrefs (address-data and ETag); a card gone meanwhile is
// left out.
bool dav_fetch(DavServer& server, const std::vector<std::string>& hrefs, std::vector<DavResponse>* cards,
               std::string* why);

// A PUT of a vCard: If-Match etag, or If-None-Match: * when etag is empty.
HttpRequest dav_put(const DavServer& server, const std::string& href, const std::string& vcard,
                    const std::string& etag);
HttpRequest dav_delete(const DavServer& server, const std::string& href, const std::string& etag);

// The pieces the requests are made of: text escaped for XML, an href as a
// path on the server (an absolute URL's origin dropped), a request with an
// XML body and a Depth (none when null), and one whose multistatus answer
// is read (following up to 5 redirects, as of a .well-known address;
// *status the last answer's).
std::string dav_xml_escaped(const std::string& s);
std::string dav_href_path(const DavServer& server, const std::string& href);
HttpRequest dav_request(const DavServer& server, const char* method, const std::string& path, std::string body,
                        const char* depth);
bool dav_ask(DavServer& server, const char* method, std::string path, const std::string& body, const char* depth,
             DavMultistatus* out, std::string* why, int* status = nullptr);

// Empty when the answer is a success; else what failed, for `what`.
std::string dav_failure(const HttpResponse& response, const std::string& what);
