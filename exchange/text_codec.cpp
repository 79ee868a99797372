// Shift-JIS and UTF-8 (see text_codec.h). The C library's iconv gives the
// mapping; it is asked once per character code, at the first conversion, and
// kept as two tables, so that converting a card is table look-ups.
#include "exchange/text_codec.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr uint32_t NO_CHAR = 0xFFFFFFFF;
constexpr uint16_t NO_CODE = 0xFFFF;

struct CodeTables {
    std::array<uint32_t, 65536> to_unicode;  // by Shift-JIS code (one byte: 0-FFh), NO_CHAR when none
    std::array<uint16_t, 65536> to_sjis;     // by BMP code point, NO_CODE when none
};

// One conversion through iconv: the bytes in, the bytes out; false when it
// does not convert.
bool iconv_once(iconv_t cd, const char* in, size_t size, std::string* out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    std::array<char, 16> buffer;
    char* dst = buffer.data();
    size_t room = buffer.size();
    if (iconv(cd, &src, &size, &dst, &room) == static_cast<size_t>(-1) || size != 0) return false;
    out->assign(buffer.data(), buffer.size() - room);
    return true;
}

uint32_t decode_utf8(const std::string& s) {
    const auto b = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[k])); };
    if (s.size() == 1) return b(0);
    if (s.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (s.size() == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return NO_CHAR;
}

void fill(CodeTables& t) {
    t.to_unicode.fill(NO_CHAR);
    t.to_sjis.fill(NO_CODE);
    iconv_t decoder = iconv_open("UTF-8", "CP932");
    iconv_t encoder = iconv_open("CP932", "UTF-8");
    if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) return;
    std::string utf8, sjis;
    auto learn = [&](uint16_t code, const char* bytes, size_t size) {
        if (!iconv_once(decoder, bytes, size, &utf8)) return;
        const uint32_t u = decode_utf8(utf8);
        if (u == NO_CHAR || u > 0xFFFF) return;
        t.to_unicode[code] = u;
        // The code the library writes back for this character (one of
        // several for the NEC and IBM duplicates).
        if (t.to_sjis[u] == NO_CODE && iconv_once(encoder, utf8.data(), utf8.size(), &sjis))
            t.to_sjis[u] =
                sjis.size() == 1 ? uint8_t(sjis[0]) : uint16_t(uint8_t(sjis[0]) << 8 | uint8_t(sjis[1]));
    };
    for (int c = 0; c < 256; ++c) {
        if (sjis_lead(uint8_t(c))) continue;
        const char byte = char(c);
        learn(uint16_t(c), &byte, 1);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!sjis_lead(uint8_t(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            learn(uint16_t(lead << 8 | trail), pair, 2);
        }
    }
    iconv_close(decoder);
    iconv_close(encoder);
}

const CodeTables& tables() {
    static const std::unique_ptr<CodeTables> t = [] {
        auto made = std::make_unique<CodeTables>();
        fill(*made);
        return made;
    }();
    return *t;
}

// Writes the UTF-8 of a BMP code point at p; returns the end.
char* put_utf8(uint32_t u, char* p) {
    if (u < 0x80) {
        *p++ = char(u);
    } else if (u < 0x800) {
        *p++ = char(0xC0 | u >> 6);
        *p++ = char(0x80 | (u & 0x3F));
    } else {
        *p++ = char(0xE0 | u >> 12);
        *p++ = char(0x80 | (u >> 6 & 0x3F));
        *p++ = char(0x80 | (u & 0x3F));
    }
    return p;
}

// The next code point of UTF-8 text at *at (moved past it); NO_CHAR for a
// malformed sequence.
uint32_t next_code_point(std::string_view s, size_t* at) {
    const auto b = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[k])); };
    const uint32_t first = b(*at);
    size_t length = first < 0x80 ? 1
        : (first & 0xE0) == 0xC0 ? 2
        : (first & 0xF0) == 0xE0 ? 3
        : (first & 0xF8) == 0xF0 ? 4
                                 : 0;
    if (length == 0 || *at + length > s.size()) return NO_CHAR;
    uint32_t u = length == 1 ? first : first & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((b(*at + k) & 0xC0) != 0x80) return NO_CHAR;
        u = u << 6 | (b(*at + k) & 0x3F);
    }
    constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < least[length] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return NO_CHAR;
    *at += length;
    return u;
}

}  // namespace

bool sjis_lead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool sjis_to_utf8(std::string_view sjis, std::string& out) {
    const CodeTables& t = tables();
    bool clean = true;
    // Every byte gives at most three bytes of UTF-8 (a half-width katakana,
    // U+FFFD); a pair of bytes at most three too.
    const size_t start = out.size();
    out.resize(start + 3 * sjis.size());
    char* p = out.data() + start;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const uint8_t c = uint8_t(sjis[i]);
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        uint32_t u = NO_CHAR;
        if (sjis_lead(c) && i + 1 < sjis.size()) {
            u = t.to_unicode[size_t(c) << 8 | uint8_t(sjis[i + 1])];
            if (u != NO_CHAR) ++i;
        } else if (!sjis_lead(c)) {
            u = t.to_unicode[c];
        }
        if (u == NO_CHAR) {
            clean = false;
            u = 0xFFFD;  // for the byte that is no character
        }
        p = put_utf8(u, p);
    }
    out.resize(size_t(p - out.data()));
    return clean;
}

bool utf8_to_sjis(std::string_view utf8, std::string& out) {
    const CodeTables& t = tables();
    // At most one byte of Shift-JIS for every byte of UTF-8.
    const size_t start = out.size();
    out.resize(start + utf8.size());
    char* p = out.data() + start;
    for (size_t at = 0; at < utf8.size();) {
        const uint8_t c = uint8_t(utf8[at]);
        if (c < 0x80) {
            *p++ = char(c);
            ++at;
            continue;
        }
        uint32_t u = NO_CHAR;
        const uint8_t c1 = at + 1 < utf8.size() ? uint8_t(utf8[at + 1]) : 0;
        const uint8_t c2 = at + 2 < utf8.size() ? uint8_t(utf8[at + 2]) : 0;
        if ((c & 0xF0) == 0xE0 && (c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
            // The common case of Japanese text, decoded in place.
            u = uint32_t(c & 0x0F) << 12 | uint32_t(c1 & 0x3F) << 6 | uint32_t(c2 & 0x3F);
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) u = NO_CHAR;
            at += 3;
        } else {
            u = next_code_point(utf8, &at);
        }
        const uint16_t code = u <= 0xFFFF ? t.to_sjis[u] : NO_CODE;
        if (code == NO_CODE) {
            out.resize(start);
            return false;
        }
        if (code > 0xFF) *p++ = char(code >> 8);
        *p++ = char(code & 0xFF);
    }
    out.resize(size_t(p - out.data()));
    return true;
}

std::string to_utf8(std::string_view sjis) {
    std::string out;
    sjis_to_utf8(sjis, out);
    return out;
}

bool utf8_valid(std::string_view text) {
    for (size_t at = 0; at < text.size();)
        if (next_code_point(text, &at) == NO_CHAR) return false;
    return true;
}

void utf16_append_utf8(std::string_view bytes, bool big_endian, std::string& out) {
    const auto unit = [&](size_t k) {
        const auto hi = static_cast<unsigned char>(bytes[big_endian ? k : k + 1]);
        const auto lo = static_cast<unsigned char>(bytes[big_endian ? k + 1 : k]);
        return uint32_t(hi << 8 | lo);
    };
    for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
        uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 3 < bytes.size() && unit(k + 2) >= 0xDC00 && unit(k + 2) <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(k + 2) - 0xDC00);
            k += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        utf8_append(out, char32_t(u));
    }
}

void utf8_append(std::string& out, char32_t u) {
    if (u < 0x10000) {
        std::array<char, 3> bytes;
        out.append(bytes.data(), size_t(put_utf8(u, bytes.data()) - bytes.data()));
        return;
    }
    out += char(0xF0 | u >> 18);
    out += char(0x80 | (u >> 12 & 0x3F));
    out += char(0x80 | (u >> 6 & 0x3F));
    out += char(0x80 | (u & 0x3F));
}
