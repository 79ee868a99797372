// The functions of sync_http.h and sync_xml.h in the program: calls into the
// network module (sync_net_module.h), loaded on the first of them. When it
// cannot be loaded each says so where it reports its failures.
#include <string>

#include "sync/sync_net_module.h"

namespace {

HttpResponse no_answer(const std::string& why) {
    HttpResponse response;
    response.error = why;
    return response;
}

using NetModule = HostModuleOnce<SyncNetModule>;

const NetModule& net_module() {
    return host_module_once<SyncNetModule>("the network module", SYNC_NET_FILE, SYNC_NET_SYMBOL, SYNC_NET_VERSION);
}

}  // namespace

bool http_open(HttpClient& client, std::string* why) {
    const NetModule& m = net_module();
    if (m.calls == nullptr) {
        *why = m.why;
        return false;
    }
    return m.calls->http_open(client, why);
}

// A client was opened only through a loaded module.
void http_close(HttpClient& client) {
    if (const NetModule& m = net_module(); m.calls != nullptr) m.calls->http_close(client);
}

void http_run(HttpClient& client, std::span<const HttpRequest> requests, std::span<HttpResponse> responses,
              int parallel) {
    const NetModule& m = net_module();
    if (m.calls != nullptr) return m.calls->http_run(client, requests, responses, parallel);
    for (HttpResponse& response : responses) response = no_answer(m.why);
}

HttpResponse http_one(HttpClient& client, const HttpRequest& request) {
    const NetModule& m = net_module();
    if (m.calls == nullptr) return no_answer(m.why);
    return m.calls->http_one(client, request);
}

bool dav_parse(std::string_view xml, DavMultistatus* out, std::string* why) {
    const NetModule& m = net_module();
    if (m.calls == nullptr) {
        *why = m.why;
        return false;
    }
    return m.calls->dav_parse(xml, out, why);
}
