// Shift-JIS and UTF-8 through iconv (see text_codec.h). The two conversion
// descriptors are opened once and kept for the run.
#include "tools/orneka-cards/text_codec.h"

#include <iconv.h>

#include <array>

namespace {

iconv_t converter(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    return cd;
}

iconv_t sjis_decoder() {
    static iconv_t cd = converter("UTF-8", "CP932");
    return cd;
}
iconv_t sjis_encoder() {
    static iconv_t cd = converter("CP932", "UTF-8");
    return cd;
}

// Converts all of in, appending to out; returns false at the first byte that
// does not convert, with *used set to the bytes taken before it.
bool convert(iconv_t cd, std::string_view in, std::string& out, size_t* used) {
    *used = 0;
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    std::array<char, 1024> chunk;
    while (left > 0) {
        char* dst = chunk.data();
        size_t room = chunk.size();
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(chunk.data(), chunk.size() - room);
        if (r == static_cast<size_t>(-1) && room == chunk.size()) {
            *used = in.size() - left;
            return false;
        }
    }
    *used = in.size();
    return true;
}

}  // namespace

bool sjis_lead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool sjis_to_utf8(std::string_view sjis, std::string& out) {
    bool clean = true;
    while (!sjis.empty()) {
        size_t used = 0;
        if (convert(sjis_decoder(), sjis, out, &used)) break;
        clean = false;
        out += "\xEF\xBF\xBD";  // U+FFFD for the byte that is no character
        sjis.remove_prefix(used + 1);
    }
    return clean;
}

bool utf8_to_sjis(std::string_view utf8, std::string& out) {
    std::string converted;
    size_t used = 0;
    if (!convert(sjis_encoder(), utf8, converted, &used)) return false;
    out += converted;
    return true;
}

std::string to_utf8(std::string_view sjis) {
    std::string out;
    sjis_to_utf8(sjis, out);
    return out;
}

size_t sjis_cut(std::string_view text, size_t max) {
    size_t n = 0;
    while (n < text.size()) {
        const size_t step = sjis_lead(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
        if (n + step > max) break;
        n += step;
    }
    return n;
}
