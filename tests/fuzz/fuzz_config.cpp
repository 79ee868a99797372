// Feeds arbitrary bytes to the configuration reader as the file's contents:
// every section kind, the list reader, the line reader and the field splitter
// on each line; and the first line as the RUFELI_CFG value for the path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/config.h"

namespace {

struct MemFile {
    explicit MemFile(const uint8_t* data, size_t size)
        : f(size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : nullptr) {}
    ~MemFile() {
        if (f) std::fclose(f);
    }
    std::FILE* f;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int kind = 0; kind <= 6; ++kind) {
        MemFile m(data, size);
        if (!m.f) return 0;
        ConfigSlots slots{};
        int n = read_list_lines(m.f, kind, slots, kind * 5);
        if (n < 0 || n > CONFIG_LIST_SLOTS) std::abort();
        for (const auto& slot : slots)
            if (slot.back() != '\0') std::abort();
    }
    MemFile m(data, size);
    if (!m.f) return 0;
    char line[CONFIG_LINE_LIMIT + 1];
    bool first = true;
    while (config_read_line(m.f, line, sizeof line, CONFIG_LINE_LIMIT)) {
        strip_newline(line);
        if (first) {
            setenv("RUFELI_CFG", line, 1);
            char path[CONFIG_PATH_SIZE];
            if (config_path(path, sizeof path) && std::strlen(path) >= CONFIG_PATH_SIZE) std::abort();
            first = false;
        }
        char field[16];
        for (int n = 0; n < 4; ++n) config_field(field, sizeof field, line, ",", n);
    }
    return 0;
}
