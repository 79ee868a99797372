// Typed file names in the locale's character set (see file_name.h). Uses
// the Shift-JIS conversions through iconv and stdout_charset.
#include "toolkit/file_name.h"

#include <cstring>
#include <string_view>

#include "toolkit/sjis.h"
#include "toolkit/stdout_text.h"

namespace {

// Both directions first look for a byte of 0x80 or above. A name without one, the empty name
// included, is handed back byte for byte and no converter runs, so the character set matters only
// for names with high bytes. The two screen functions are the charset functions with
// stdout_charset() filled in.
bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool file_name_in_charset(const char* charset, const char* sjis, std::string* name) {
    const size_t n = std::strlen(sjis);
    if (is_ascii(std::string_view(sjis, n))) {
        name->assign(sjis, n);
        return true;
    }
    // Reached only with at least one high byte; the converter's result is passed on unchanged.
    return cp932_to_charset_whole(charset, sjis, n, name);
}

std::string file_name_from_charset(const char* charset, const std::string& name) {
    if (is_ascii(name)) return name;
    return charset_to_cp932(charset, name.data(), name.size());
}

std::string file_name_for_screen(const std::string& name) {
    return file_name_from_charset(stdout_charset().c_str(), name);
}

bool file_name_from_screen(const char* sjis, std::string* name) {
    return file_name_in_charset(stdout_charset().c_str(), sjis, name);
}
