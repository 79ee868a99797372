// The network module's one exported symbol (sync_net_module.h): built only
// into orneka-net.so, beside sync_http_curl.cpp and sync_xml_libxml.cpp,
// whose functions it lists.
#include "sync/sync_net_module.h"

extern "C" __attribute__((visibility("default"))) const SyncNetModule orneka_net_module = {
    {SYNC_NET_VERSION, sizeof(SyncNetModule)}, http_open, http_close, http_run, http_one, dav_parse,
};
