// Run-time modules: the host sides that bring large libraries with them
// (the network's, the recogniser's) are shared objects of their own, loaded
// with dlopen by the commands that need them, so that every other command
// starts without mapping those libraries.
//
// A module exports one record, which starts with a HostModuleHead: the
// record's version and size, checked before anything else of it is used.
// A module is looked up beside the running program first (the build tree),
// then in the program's installed module folder (ORNEKA_MODULE_DIR, relative
// to the program's folder), by absolute path only.
//
// A leaf module: POSIX and the dynamic loader only, nothing of ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HostModuleHead {
    uint32_t version;
    uint32_t size;  // sizeof the whole record
};

// The record `symbol` of module `file` ("orneka-net.so"), which stays
// loaded for the life of the process (the caller loads it once); null with
// the reason in `why` ("the
// network module orneka-net.so cannot be loaded: ..."), `what` naming the
// module for the user ("the network module").
const HostModuleHead* host_module_load(const char* what, const char* file, const char* symbol, uint32_t version,
                                       size_t size, std::string* why);

// A module's record, loaded once on first use (thread-safe); `calls` null
// with the reason in `why` when it cannot be.
template <typename Record>
struct HostModuleOnce {
    const Record* calls = nullptr;
    std::string why;  // why there are none
};

template <typename Record>
const HostModuleOnce<Record>& host_module_once(const char* what, const char* file, const char* symbol,
                                               uint32_t version) {
    static const HostModuleOnce<Record> loaded = [&] {
        HostModuleOnce<Record> m;
        m.calls = reinterpret_cast<const Record*>(host_module_load(what, file, symbol, version, sizeof(Record), &m.why));
        return m;
    }();
    return loaded;
}
