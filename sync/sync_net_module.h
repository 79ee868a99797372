// The network module orneka-net.so: the sync's host side (libcurl for HTTP,
// libxml2 for the multistatus answers) as a run-time module, so that only
// `sync` maps those libraries. The module exports one SyncNetModule, the
// functions of sync_http.h and sync_xml.h; sync_net_load.cpp defines those
// functions in the program as calls through it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/host_module.h"
#include "sync/sync_http.h"
#include "sync/sync_xml.h"

constexpr const char* SYNC_NET_FILE = "orneka-net.so";
constexpr const char* SYNC_NET_SYMBOL = "orneka_net_module";
// One more whenever a function or a record it passes changes.
constexpr uint32_t SYNC_NET_VERSION = 2;

struct SyncNetModule {
    HostModuleHead head;
    bool (*http_open)(HttpClient& client, std::string* why);
    void (*http_close)(HttpClient& client);
    void (*http_run)(HttpClient& client, std::span<const HttpRequest> requests, std::span<HttpResponse> responses,
                     int parallel);
    HttpResponse (*http_one)(HttpClient& client, const HttpRequest& request);
    bool (*dav_parse)(std::string_view xml, DavMultistatus* out, std::string* why);
};
