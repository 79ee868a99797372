// HTTP for the sync: requests run several at a time over reused
// connections, TLS checked against the system's certificates, Basic or
// Digest login. A request that did not reach an answer says why in `error`
// (no server, a certificate not trusted, a timeout).
//
// The interface is portable; sync_http_curl.cpp is its host side (libcurl).
#pragma once

#include <span>
#include <string>
#include <vector>

struct HttpRequest {
    std::string method, url, body;
    std::vector<std::string> headers;  // "Name: value"
    long quiet_seconds = 0;            // how long the server may work without a byte back (0: the usual 30 s)
};

struct HttpResponse {
    long status = 0;
    std::string body, etag, location;
    std::string error;  // not empty: no answer came
};

struct HttpClient {
    std::string user, password;
    bool have_login = false;
    void* multi = nullptr;               // the connections, kept between runs
    std::vector<void*> handles;          // one per request in flight, reused
    long auth = 0;                       // the login scheme once the server named it
};

bool http_open(HttpClient& client, std::string* why);
void http_close(HttpClient& client);
// Runs the requests, at most `parallel` at a time; responses[i] answers
// requests[i].
void http_run(HttpClient& client, std::span<const HttpRequest> requests, std::span<HttpResponse> responses,
              int parallel);
// One request.
HttpResponse http_one(HttpClient& client, const HttpRequest& request);
