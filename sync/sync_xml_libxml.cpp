// Reading a multistatus answer with libxml2 (sync_xml.h). Elements are
// matched by namespace and local name; the parser loads nothing from the
// network and expands no entities.
#include "sync/sync_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>

namespace {

// Parses a multistatus answer into plain structs through a libxml2 tree that lives only during
// dav_parse. The root's children are walked once: each response goes through read_response, which
// passes the properties of its status 200 blocks to read_props. The small helpers take a missing
// node as empty text or no child, so optional elements need no checks of their own. Text is copied
// into std::string before the tree is freed, so no result points into it.
constexpr const char* NS_DAV = "DAV:";
constexpr const char* NS_CARDDAV = "urn:ietf:params:xml:ns:carddav";

// An element without a namespace has a null ns, so that test must come before the strcmp.
bool is(const xmlNode* n, const char* ns, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->ns != nullptr && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
        std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Accepts a null parent, so lookups can be nested without checking each step.
const xmlNode* child(const xmlNode* n, const char* ns, const char* name) {
    for (const xmlNode* c = n ? n->children : nullptr; c != nullptr; c = c->next)
        if (is(c, ns, name)) return c;
    return nullptr;
}

// xmlNodeGetContent returns a newly allocated string, which has to go back through xmlFree once
// copied.
std::string text(const xmlNode* n) {
    if (n == nullptr) return "";
    xmlChar* content = xmlNodeGetContent(n);
    std::string s = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return s;
}

std::string trimmed(std::string s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// "HTTP/1.1 404 Not Found" -> 404.
int status_code(const std::string& line) {
    // A line without a space gives 0, which the caller's test for 200 then rejects.
    const size_t sp = line.find(' ');
    return sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
}

bool has_elements(const xmlNode* n) {
    for (const xmlNode* c = n->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

void read_props(const xmlNode* prop, DavResponse& r) {
    for (const xmlNode* p = prop->children; p != nullptr; p = p->next) {
        // Stands apart from the chain below, so a plain displayname is stored both here and in its
        // own field.
        if (p->type == XML_ELEMENT_NODE && !has_elements(p))
            r.text_props.push_back({p->ns ? reinterpret_cast<const char*>(p->ns->href) : "",
                                    reinterpret_cast<const char*>(p->name), text(p)});
        if (is(p, NS_DAV, "getetag")) {
            r.etag = trimmed(text(p));
            r.has_etag = true;
        } else if (is(p, NS_CARDDAV, "address-data")) {
            // Left untrimmed, unlike the other values, so the card's text keeps its own line ends.
            r.address_data = text(p);
        } else if (is(p, NS_DAV, "displayname")) {
            r.displayname = trimmed(text(p));
        } else if (is(p, NS_DAV, "current-user-principal")) {
            r.principal = trimmed(text(child(p, NS_DAV, "href")));
        } else if (is(p, NS_CARDDAV, "addressbook-home-set")) {
            r.home = trimmed(text(child(p, NS_DAV, "href")));
        } else if (is(p, NS_DAV, "sync-token")) {
            r.sync_token = trimmed(text(p));
        } else if (is(p, NS_DAV, "supported-report-set")) {
            // Each child may wrap one report; text nodes between them have no children and simply
            // find nothing.
            for (const xmlNode* sr = p->children; sr != nullptr; sr = sr->next)
                if (child(child(sr, NS_DAV, "report"), NS_DAV, "sync-collection") != nullptr) r.sync_report = true;
        } else if (is(p, NS_DAV, "resourcetype")) {
            r.collection = child(p, NS_DAV, "collection") != nullptr;
            r.addressbook = child(p, NS_CARDDAV, "addressbook") != nullptr;
        }
    }
}

DavResponse read_response(const xmlNode* n) {
    DavResponse r;
    r.href = trimmed(text(child(n, NS_DAV, "href")));
    // Without a status element of its own the response keeps the default of 200.
    if (const xmlNode* s = child(n, NS_DAV, "status")) r.status = status_code(trimmed(text(s)));
    // A response can hold several propstat blocks, one per status, and those with 200 all fill the
    // same r. A block without a status reads as 0 and is skipped.
    for (const xmlNode* ps = n->children; ps != nullptr; ps = ps->next) {
        if (!is(ps, NS_DAV, "propstat")) continue;
        const int code = status_code(trimmed(text(child(ps, NS_DAV, "status"))));
        const xmlNode* prop = child(ps, NS_DAV, "prop");
        if (code == 200 && prop != nullptr) read_props(prop, r);
    }
    return r;
}

}  // namespace

bool dav_parse(std::string_view xml, DavMultistatus* out, std::string* why) {
    // xmlReadMemory takes its length as an int, so a larger size would not survive the cast below.
    if (xml.size() > size_t(INT_MAX)) {
        *why = "the server's answer is too large";
        return false;
    }
    // XML_PARSE_HUGE lifts the parser's built-in size limits; NOERROR and NOWARNING keep it from
    // printing messages itself.
    xmlDoc* doc = xmlReadMemory(xml.data(), int(xml.size()), "answer.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (root == nullptr || !is(root, NS_DAV, "multistatus")) {
        // doc may be null here after a failed parse, which xmlFreeDoc accepts.
        xmlFreeDoc(doc);
        *why = "the server's answer is not a WebDAV multistatus";
        return false;
    }
    // Cleared only once the root is accepted, so a failed call leaves *out as it was.
    out->responses.clear();
    out->sync_token.clear();
    for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
        if (is(n, NS_DAV, "response")) out->responses.push_back(read_response(n));
        if (is(n, NS_DAV, "sync-token")) out->sync_token = trimmed(text(n));
    }
    xmlFreeDoc(doc);
    return true;
}
