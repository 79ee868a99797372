// Typed file names in the locale's character set (see file_name.h). Uses
// the Shift-JIS conversions through iconv and stdout_charset.
#include "toolkit/file_name.h"

#include <cstring>

#include "toolkit/sjis.h"
#include "toolkit/stdout_text.h"

bool file_name_in_charset(const char* charset, const char* sjis, std::string* name) {
    const size_t n = std::strlen(sjis);
    bool ascii = true;
    for (size_t i = 0; i < n; ++i) ascii = ascii && static_cast<unsigned char>(sjis[i]) < 0x80;
    if (ascii) {
        name->assign(sjis, n);
        return true;
    }
    return cp932_to_charset_whole(charset, sjis, n, name);
}

bool file_name_from_screen(const char* sjis, std::string* name) {
    return file_name_in_charset(stdout_charset().c_str(), sjis, name);
}
