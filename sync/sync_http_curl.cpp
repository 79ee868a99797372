// The sync's HTTP through libcurl's multi interface (sync_http.h): one easy
// handle per request in flight, reused from run to run, so that connections
// and the login scheme found stay. The system's CA certificates are
// libcurl's default. No signals (CURLOPT_NOSIGNAL); timeouts bound every
// wait.
#include "sync/sync_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace {

// Each run pairs every request with a transfer and lends it an idle easy handle. libcurl writes
// the answer straight into the caller's response through two callbacks, and finish settles a
// transfer when its message arrives, which frees the handle for the next request. The client
// carries what outlives a run: the multi handle with its connections, the easy handles and the
// login scheme learned. http_open must have succeeded before a run. A transport failure becomes
// text in the response's error, while an HTTP status such as 404 counts as an answer.
constexpr long CONNECT_TIMEOUT_S = 10;
constexpr long LOW_SPEED_TIME_S = 30;

// The request and response belong to the caller of http_run. The header list is the transfer's
// own: libcurl keeps only a pointer to it, so it is built in prepare and lives until finish.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    curl_slist* headers = nullptr;
};

// A body arrives in pieces, so each is appended; returning a count other than the one received
// would make libcurl abort the transfer.
size_t take_body(char* data, size_t size, size_t count, void* user) {
    static_cast<HttpResponse*>(user)->body.append(data, size * count);
    return size * count;
}

std::string trimmed(std::string_view v) {
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    return std::string(v);
}

size_t take_header(char* data, size_t size, size_t count, void* user) {
    const std::string_view line(data, size * count);
    auto* response = static_cast<HttpResponse*>(user);
    // The first colon parts name from value, so the colons inside a location's URL stay in the
    // value. An ETag keeps its quotes.
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (name == "etag") response->etag = trimmed(line.substr(colon + 1));
        if (name == "location") response->location = trimmed(line.substr(colon + 1));
    } else if (line.rfind("HTTP/", 0) == 0) {
        response->etag.clear();  // a new answer (after a 401 or a 100) starts afresh
        response->location.clear();
    }
    return size * count;
}

std::string transport_error(CURLcode code, const std::string& url) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "the server's name cannot be resolved (" + url + ")";
    case CURLE_COULDNT_CONNECT: return "no server answers at " + url;
    case CURLE_PEER_FAILED_VERIFICATION:
        return "the server's certificate is not trusted by this system (" + url + ")";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return "the connection to the server broke off (" + url + ")";
    case CURLE_OPERATION_TIMEDOUT: return "the server did not answer in time (" + url + ")";
    default: return std::string(curl_easy_strerror(code)) + " (" + url + ")";
    }
}

void prepare(HttpClient& client, CURL* easy, Transfer& t) {
    // Clears what the handle's previous request set, such as a body or a method, but leaves live
    // connections alone.
    curl_easy_reset(easy);
    const HttpRequest& r = *t.request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    // Under 1 byte a second for the whole low-speed time ends the transfer as a timeout. No total
    // time is set, so a long transfer that keeps moving runs on.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, r.quiet_seconds > 0 ? r.quiet_seconds : LOW_SPEED_TIME_S);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.response);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.response);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    if (client.have_login) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, client.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, client.password.c_str());
        // With both bits set libcurl waits for the server's offer before it picks a scheme; a
        // learned scheme narrows the choice to one.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, client.auth != 0 ? client.auth : long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    if (!r.body.empty() || r.method == "PUT") {
        // libcurl does not copy the body, so the request must stay unchanged until its transfer
        // ends. The size is given apart, so a body may hold zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    }
    // This replaces only the method word: to libcurl a PUT is still a POST with fields, and a
    // DELETE without a body a GET.
    if (r.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    t.headers = curl_slist_append(nullptr, "Expect:");  // no 100-continue wait per upload
    for (const std::string& h : r.headers) t.headers = curl_slist_append(t.headers, h.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
}

// The login scheme the server offered, so that later requests send it at
// once instead of asking first.
void learn_auth(HttpClient& client, CURL* easy) {
    if (!client.have_login || client.auth != 0) return;
    long avail = 0;
    if (curl_easy_getinfo(easy, CURLINFO_HTTPAUTH_AVAIL, &avail) != CURLE_OK || avail == 0) return;
    // Digest wins where both are offered, since Basic sends the password itself. A server that
    // offers neither leaves auth at 0, and the next answer is looked at again.
    if (avail & CURLAUTH_DIGEST)
        client.auth = CURLAUTH_DIGEST;
    else if (avail & CURLAUTH_BASIC)
        client.auth = CURLAUTH_BASIC;
}

// A failed transfer keeps status 0, yet its body may hold the part that came before the break, so
// error has to be looked at first.
void finish(HttpClient& client, CURL* easy, CURLcode code) {
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    if (code == CURLE_OK)
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->response->status);
    else
        t->response->error = transport_error(code, t->request->url);
    learn_auth(client, easy);
    curl_slist_free_all(t->headers);
    t->headers = nullptr;
}

}  // namespace

bool http_open(HttpClient& client, std::string* why) {
    // The static runs libcurl's global start once per process and remembers the result, so after a
    // failed start later opens fail too.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    client.multi = ready ? curl_multi_init() : nullptr;
    if (client.multi == nullptr) {
        *why = "the HTTP library cannot be started";
        return false;
    }
    return true;
}

void http_close(HttpClient& client) {
    // Easy handles go before the multi handle, the order libcurl asks for.
    for (void* easy : client.handles) curl_easy_cleanup(easy);
    client.handles.clear();
    if (client.multi != nullptr) curl_multi_cleanup(client.multi);
    client.multi = nullptr;
}

void http_run(HttpClient& client, std::span<const HttpRequest> requests, std::span<HttpResponse> responses,
              int parallel) {
    CURLM* multi = client.multi;
    // Three requests with parallel 8 use 3 handles; parallel 0 still gets one, or nothing would
    // ever run.
    const size_t width = std::max<size_t>(1, std::min(size_t(parallel), requests.size()));
    while (client.handles.size() < width) client.handles.push_back(curl_easy_init());
    // Sized once up front, because prepare gives libcurl pointers to the elements and growing the
    // vector would move them.
    std::vector<Transfer> transfers(requests.size());
    std::vector<CURL*> idle(client.handles.begin(), client.handles.begin() + long(width));
    size_t next = 0, running = 0;
    auto start = [&]() {
        while (next < requests.size() && !idle.empty()) {
            CURL* easy = idle.back();
            idle.pop_back();
            transfers[next] = {&requests[next], &responses[next], nullptr};
            // Empties the caller's slot first, since take_body appends to what is there.
            responses[next] = HttpResponse{};
            prepare(client, easy, transfers[next]);
            curl_multi_add_handle(multi, easy);
            next++;
            running++;
        }
    };
    start();
    while (running > 0) {
        int still = 0;
        curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            // finish comes before the removal, because msg does not survive
            // curl_multi_remove_handle.
            finish(client, easy, msg->data.result);
            curl_multi_remove_handle(multi, easy);
            idle.push_back(easy);
            running--;
        }
        start();
        // Sleeps until a connection has something to do, or for one second at most. With nothing
        // running it is skipped, so the last answer is not held back.
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

HttpResponse http_one(HttpClient& client, const HttpRequest& request) {
    HttpResponse response;
    http_run(client, std::span<const HttpRequest>(&request, 1), std::span<HttpResponse>(&response, 1), 1);
    return response;
}
