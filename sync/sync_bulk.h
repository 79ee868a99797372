// A first sync's cards sent to an empty address book in one request, where
// the server takes a whole address book PUT on the collection (Radicale;
// DavServer::whole_put). Per card, such a server's write costs more the
// more cards the book holds; the whole book is written once.
//
// Safe only into an empty book: its ETag, taken with the listing that shows
// it empty, goes with the PUT as If-Match, so that a card or a property
// added there meanwhile makes the server refuse the PUT rather than write
// over it. The book's own properties (its name, its description) are set
// back afterwards (kept by the caller until they are, so that a sync cut
// off in between sets them back the next time), and where each card went
// is found by listing the book and matching the cards by UID. A card not
// found there, or every card when the server refuses, is left to the card-by-card upload (If-None-Match).
//
// Portable: requests through sync_dav.h.
#pragma once

#include <map>
#include <span>
#include <string>

#include "sync/sync_dav.h"

struct DavBulkCard {
    std::string uid, vcard;
};

struct DavPlaced {
    std::string href, etag;
};

// Fewer cards than this go one by one: as cheap as the requests around a
// whole upload.
constexpr size_t DAV_BULK_MIN = 20;

// The empty book's state before a whole upload: its ETag (for If-Match),
// and the PROPPATCH body that sets its own properties back after it
// (empty when it has none).
struct DavBulkBook {
    bool ready = false;  // empty, with an ETag: a whole upload may go
    std::string etag, restore;
};

// Reads the book; not ready (with a note saying why) when it holds cards
// or names no ETag. False with why when the book cannot be read.
bool dav_bulk_prepare(DavServer& server, DavBulkBook* book, std::string* note, std::string* why);

// Sends the cards in one PUT, sets the book's properties back and lists
// it: *placed by UID where the cards are now; *token (left alone when the
// server refused the PUT) the book's sync-token as listed when it holds
// just the cards sent, else empty (the next sync lists the book whole);
// *props_back false when the
// properties could not be set back (the caller keeps book.restore for the
// next sync). *note says why no card went this way (the server refused) or
// that the properties are not back. False with why only when what the book
// holds cannot be known (the connection gone).
bool dav_bulk_upload(DavServer& server, const DavBulkBook& book, std::span<const DavBulkCard> cards,
                     std::map<std::string, DavPlaced>* placed, std::string* token, bool* props_back,
                     std::string* note, std::string* why);

// A PROPPATCH body sent to the book (a whole upload's properties set back).
bool dav_set_props(DavServer& server, const std::string& body, std::string* why);
