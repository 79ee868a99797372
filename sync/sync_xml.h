// The WebDAV multistatus answers the sync reads (PROPFIND, REPORT
// sync-collection and addressbook-multiget): per response its href, its
// status, and the properties that came with status 200.
//
// The interface is portable; sync_xml_libxml.cpp is its host side (libxml2,
// with no network access and no entity expansion).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A property whose value is text alone, by its namespace and name.
struct DavTextProp {
    std::string ns, name, text;
};

struct DavResponse {
    std::string href;
    int status = 200;  // the response's own status (404 for a card gone), else 200
    std::string etag, address_data, displayname;
    std::string principal, home;  // current-user-principal, addressbook-home-set hrefs
    std::string sync_token;       // the collection's sync-token property
    bool addressbook = false;     // resourcetype holds CARDDAV:addressbook
    bool collection = false;
    bool sync_report = false;     // supported-report-set names sync-collection
    bool has_etag = false;
    std::vector<DavTextProp> text_props;  // every property of status 200 that is text alone
};

struct DavMultistatus {
    std::vector<DavResponse> responses;
    std::string sync_token;  // a sync-collection report's new token
};

bool dav_parse(std::string_view xml, DavMultistatus* out, std::string* why);
