// The configuration file reader (see config.h).
//
// Uses the settings module (RUFELI_CFG), the C library: snprintf and stdio
// reading, and the card record's Shift-JIS cut. Every copy out of the file
// is bounded by the destination buffer; over-long values are refused (the
// path) or cut (lines, fields, entries; an entry on a character boundary).
#include "app/config.h"
#include "toolkit/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cards/card_record.h"

namespace {

// Finds the configuration file, opens it and reads it line by line through config_read_line, which
// find_section and the list reader share. A list is read by moving the stream just past its header
// and then taking lines until the section ends. All of them advance the same stream, so the order
// of calls decides what is read next.
constexpr const char* CONFIG_FILE_NAME = "rufeli.cfg";

const char* section_header(int kind) {
    switch (kind) {
    case CFG_TACK: return "[タック]";
    case CFG_MODEM: return "[MODEM]";
    case CFG_DEPARTMENT: return "[部署]";
    case CFG_POSITION: return "[役職]";
    case CFG_OCCUPATION: return "[職種]";
    case CFG_CARDDAV: return "[CARDDAV]";
    default: return nullptr;
    }
}

// Relies on the three list kinds having consecutive values in ConfigSection.
bool is_list_kind(int kind) { return kind >= CFG_DEPARTMENT && kind <= CFG_OCCUPATION; }

}  // namespace

bool config_path(char* path, size_t size) {
    const char* dir = settings_get(SETTING_CFG);
    int n;
    if (dir == nullptr) {
        n = std::snprintf(path, size, "%s", CONFIG_FILE_NAME);
    } else {
        size_t len = std::strlen(dir);
        const char* sep = (len > 0 && dir[len - 1] == '/') ? "" : "/";
        n = std::snprintf(path, size, "%s%s%s", dir, sep, CONFIG_FILE_NAME);
    }
    // A value that does not fit is refused rather than cut: a cut path could
    // name some other file.
    return n >= 0 && static_cast<size_t>(n) < size && static_cast<size_t>(n) < CONFIG_PATH_SIZE;
}

ConfigFile open_config() {
    char path[CONFIG_PATH_SIZE];
    if (!config_path(path, sizeof path)) return nullptr;
    // A failed fopen gives a null handle, for which unique_ptr does not call the closer.
    return ConfigFile(std::fopen(path, "r"));
}

bool config_read_line(std::FILE* f, char* line, size_t size, size_t limit) {
    // Without this, size - 1 would wrap around to a huge limit.
    if (size == 0) return false;
    limit = std::min(limit, size - 1);
    size_t n = 0;
    int c = EOF;
    // The limit is tested before getc, so no byte is taken and lost when the buffer is full.
    while (n < limit && (c = std::getc(f)) != EOF) {
        if (c == '\r') {
            // Looks one byte ahead: CR LF is stored as a single newline, while a lone CR stays and
            // the byte after it is pushed back.
            int next = std::getc(f);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, f);
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n > 0;
}

int strip_newline(char* line) {
    char* nl = std::strchr(line, '\n');
    if (nl == nullptr) return 0;
    // Still needed after config_read_line: CR CR LF arrives here as CR LF, and both must go.
    if (nl > line && nl[-1] == '\r') --nl;
    *nl = '\0';
    return 1;
}

// Searches forward from the current position only, so a section already passed is not found again
// without reopening.
int find_section(std::FILE* f, int kind) {
    const char* header = section_header(kind);
    if (header == nullptr) return 0;
    char line[CONFIG_LINE_LIMIT + 1];
    while (config_read_line(f, line, sizeof line, CONFIG_LINE_LIMIT)) {
        strip_newline(line);
        if (std::strcmp(line, header) == 0) return 1;
    }
    return 0;
}

int read_list_lines(std::FILE* f, int kind, ConfigSlots& slots, int width) {
    if (!is_list_kind(kind) || !find_section(f, kind)) return 0;
    size_t entry_width = static_cast<size_t>(std::clamp(width, 0, static_cast<int>(CONFIG_SLOT_SIZE) - 1));
    int count = 0;
    char line[CONFIG_LINE_LIMIT + 1];
    while (count < CONFIG_LIST_SLOTS && config_read_line(f, line, sizeof line, CONFIG_LINE_LIMIT)) {
        strip_newline(line);
        if (line[0] == '\0' || line[0] == '[') break;
        if (line[0] == '#') continue;
        auto& slot = slots[static_cast<size_t>(count)];
        // An entry longer than the field is cut on a character boundary.
        std::memcpy(slot.data(), line, card_text_cut(line, entry_width));
        ++count;
    }
    return count;
}

int read_list_section(int kind, ConfigSlots& slots, int width) {
    ConfigFile f = open_config();
    if (!f) return 0;
    return read_list_lines(f.get(), kind, slots, width);
}

std::vector<std::string> read_section_entries(int kind) {
    std::vector<std::string> entries;
    ConfigFile f = open_config();
    if (!f || !find_section(f.get(), kind)) return entries;
    char line[CONFIG_LINE_LIMIT + 1];
    while (config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT)) {
        // The rest of a longer line is passed over.
        const bool whole = strip_newline(line) == 1;
        if (line[0] == '\0' || line[0] == '[') break;
        if (line[0] != '#') entries.emplace_back(line);
        while (!whole && config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT))
            if (strip_newline(line)) break;
    }
    return entries;
}

int config_field(char* dest, size_t dest_size, const char* line, const char* separators, int n) {
    if (n < 1 || dest_size == 0) return 0;
    std::string_view work(line, strnlen(line, CONFIG_FIELD_WORK - 1));
    std::string_view seps(separators);
    size_t at = 0;
    for (int i = 1;; ++i) {
        at = work.find_first_not_of(seps, at);
        if (at == std::string_view::npos) return 0;
        // For "a, b" with separators comma and space and n = 2, the first field ends at 1, the
        // next starts at 3 and ends at 4, giving "b".
        size_t end = std::min(work.find_first_of(seps, at), work.size());
        if (i == n) {
            size_t len = std::min(end - at, dest_size - 1);
            std::memcpy(dest, work.data() + at, len);
            dest[len] = '\0';
            return 1;
        }
        at = end;
    }
}
