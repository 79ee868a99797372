// The documents folder (see documents.h). Uses the settings and the
// toolkit's UTF-8 to CP932 conversion.
#include "output/documents.h"

#include <cstdlib>

#include "toolkit/settings.h"
#include "toolkit/sjis.h"

std::string documents_folder() {
    const char* folder = settings_get(SETTING_DOCUMENTS);
    if (folder == nullptr || folder[0] != '/') return {};
    std::string s(folder);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string documents_path(const std::string& name) {
    std::string folder = documents_folder();
    if (folder.empty() || name.empty() || name[0] == '/') return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string documents_shown(const std::string& path, size_t room) {
    std::string sjis = utf8_to_cp932(path.data(), path.size());
    if (sjis.size() <= room) return sjis;
    if (room <= 3) return std::string(room, '.');
    // Whole characters from the end: walk from the start to find where
    // each character begins, then keep the last ones that fit.
    size_t keep = room - 3;
    size_t at = 0;
    while (at < sjis.size() && sjis.size() - at > keep)
        at += sjis_is_lead(static_cast<uint8_t>(sjis[at])) && at + 1 < sjis.size() ? 2 : 1;
    return "..." + sjis.substr(at);
}
