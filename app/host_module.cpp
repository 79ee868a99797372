// Loading a run-time module (host_module.h) with dlopen: its path from the
// program's own folder (/proc/self/exe), its record by dlsym, checked.
#include "app/host_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace {

// The folder of the running program, with its trailing slash; empty when
// it cannot be read.
std::string program_folder() {
    std::array<char, 4096> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) return "";
    const std::string exe(path.data(), size_t(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// Beside the program when it is there (the build tree), else in the
// installed module folder; the loader's own words when it cannot be opened.
void* open_module(const std::string& folder, const char* file, std::string* error) {
    std::string path = folder + file;
    if (access(path.c_str(), F_OK) != 0) path = folder + ORNEKA_MODULE_DIR + "/" + file;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) *error = dlerror();
    return handle;
}

}  // namespace

const HostModuleHead* host_module_load(const char* what, const char* file, const char* symbol, uint32_t version,
                                       size_t size, std::string* why) {
    const std::string folder = program_folder();
    std::string error = "the program's own folder cannot be read";
    void* handle = folder.empty() ? nullptr : open_module(folder, file, &error);
    const auto* head = handle ? static_cast<const HostModuleHead*>(dlsym(handle, symbol)) : nullptr;
    if (handle != nullptr && head == nullptr) error = std::string("it has no ") + symbol;
    if (head != nullptr && (head->version != version || head->size != size)) {
        error = "it is of another version of the program";
        head = nullptr;
    }
    if (head == nullptr) {
        *why = std::string(what) + " " + file + " cannot be loaded: " + error;
        if (handle != nullptr) dlclose(handle);
    }
    return head;
}
