// Shift-JIS helpers: the arithmetic between Shift-JIS pairs and JIS X 0208
// codes, and CP932 <-> UTF-8 conversion through glibc iconv. Characters the
// target cannot express are dropped one at a time, so one bad character never
// loses the rest of the text. Uses only the C library and iconv.
#include "toolkit/sjis.h"

#include <iconv.h>
#include <algorithm>
#include <cerrno>

namespace {

bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool in_jis_rows(int b) { return b >= 0x21 && b <= 0x7E; }

// Length of the UTF-8 sequence that starts at p (1 for a stray byte).
size_t utf8_length(const uint8_t* p, size_t) {
    uint8_t b = p[0];
    if (b >= 0xF0 && b <= 0xF7) return 4;
    if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
    if (b >= 0xC2) return 2;
    return 1;
}

size_t one_byte(const uint8_t*, size_t) { return 1; }

// A lead byte takes its trail along only when that is a trail byte.
size_t cp932_length(const uint8_t* p, size_t left) {
    return sjis_is_lead(p[0]) && left > 1 && is_trail(p[1]) ? 2 : 1;
}

// The text converted into out; false when a character had no form in the
// target or the text was cut short (dropped, or with skip_length null the
// conversion stops there), or when iconv does not know the character sets.
bool convert_into(std::string& out, const char* to, const char* from, const char* text, size_t n,
                  size_t (*skip_length)(const uint8_t*, size_t)) {
    out.clear();
    if (text == nullptr || n == 0) return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(text);
    size_t in_left = n;
    char buffer[256];
    bool whole = true;
    while (in_left > 0) {
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        whole = false;
        if (errno == EINVAL || skip_length == nullptr) break;  // cut short at the end
        // EILSEQ: drop the character that has no form in the target.
        size_t skip = std::min(skip_length(reinterpret_cast<const uint8_t*>(in), in_left), in_left);
        in += skip;
        in_left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return whole;
}

std::string convert(const char* to, const char* from, const char* text, size_t n,
                    size_t (*skip_length)(const uint8_t*, size_t)) {
    std::string out;
    convert_into(out, to, from, text, n, skip_length);
    return out;
}

}  // namespace

uint16_t sjis_to_jis(uint8_t lead, uint8_t trail) {
    if (!sjis_is_lead(lead) || !is_trail(trail)) return 0;
    int row = ((lead - (lead <= 0x9F ? 0x70 : 0xB0)) << 1) - (trail < 0x9F ? 1 : 0);
    int cell = trail >= 0x9F ? trail - 0x7E : trail - 0x1F - (trail >= 0x80 ? 1 : 0);
    if (!in_jis_rows(row) || !in_jis_rows(cell)) return 0;
    return static_cast<uint16_t>(row << 8 | cell);
}

bool jis_to_sjis(uint16_t jis, uint8_t* lead, uint8_t* trail) {
    int row = jis >> 8, cell = jis & 0xFF;
    if (!in_jis_rows(row) || !in_jis_rows(cell)) return false;
    *lead = static_cast<uint8_t>(((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0));
    if (row & 1)
        *trail = static_cast<uint8_t>(cell + 0x1F + (cell >= 0x60 ? 1 : 0));
    else
        *trail = static_cast<uint8_t>(cell + 0x7E);
    return true;
}

std::string cp932_to_utf8(const char* text, size_t n) {
    return convert("UTF-8", "CP932", text, n, cp932_length);
}

std::string utf8_to_cp932(const char* text, size_t n) {
    return convert("CP932", "UTF-8", text, n, utf8_length);
}

std::string cp932_to_charset(const char* charset, const char* text, size_t n) {
    return convert(charset, "CP932", text, n, cp932_length);
}

std::string charset_to_cp932(const char* charset, const char* text, size_t n) {
    return convert("CP932", charset, text, n, one_byte);
}

bool cp932_to_charset_whole(const char* charset, const char* text, size_t n, std::string* out) {
    return convert_into(*out, charset, "CP932", text, n, nullptr);
}
