// Standard output in the user's character set (see stdout_text.h). The
// locale is looked up with newlocale and nl_langinfo_l, so the character
// classes the program works with stay those of the C locale; the conversion
// is glibc iconv through the Shift-JIS helpers.
#include "toolkit/stdout_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>

#include "toolkit/sjis.h"

namespace {

constexpr const char* FALLBACK_CHARSET = "UTF-8";
// Kanji, hiragana and katakana that any character set holding Japanese has.
constexpr const char* JAPANESE_PROBE = "終了で戻りますデータ";

bool is_ascii(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

std::string locale_codeset() {
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return {};
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset;
}

}  // namespace

std::string stdout_charset_for(const char* codeset) {
    if (codeset == nullptr || *codeset == '\0') return FALLBACK_CHARSET;
    // The probe must come back whole: a character set that drops any of it
    // (ASCII, Latin-1, ...) would show the user gaps.
    std::string probe = cp932_to_charset(codeset, JAPANESE_PROBE, std::strlen(JAPANESE_PROBE));
    std::string back = charset_to_cp932(codeset, probe.data(), probe.size());
    return back == JAPANESE_PROBE ? std::string(codeset) : std::string(FALLBACK_CHARSET);
}

const std::string& stdout_charset() {
    static const std::string charset = stdout_charset_for(locale_codeset().c_str());
    return charset;
}

std::string stdout_text(const char* sjis, const std::string& charset) {
    if (is_ascii(sjis)) return sjis;
    return cp932_to_charset(charset.c_str(), sjis, std::strlen(sjis));
}

void stdout_write(const char* sjis) {
    std::string text = stdout_text(sjis, stdout_charset());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
