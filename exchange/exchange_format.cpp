// Writing and reading the lines of the card exchange file (see
// exchange_format.h). Uses the card record and standard library files only.
#include "exchange/exchange_format.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char QUOTE = '"';
constexpr char COMMA = ',';
constexpr char LF = '\n';
constexpr char CR = '\r';
constexpr int END_OF_FILE_BYTE = 0x1A;

bool is_quoted(std::string_view item) {
    return !item.empty() && item.front() == QUOTE && item.back() == QUOTE;
}

// The next non-empty comma-separated item of line from *at on; empty at the
// end of the line.
std::string_view next_item(std::string_view line, size_t* at) {
    size_t start = line.find_first_not_of(COMMA, *at);
    if (start == std::string_view::npos) {
        *at = line.size();
        return {};
    }
    size_t end = std::min(line.find(COMMA, start), line.size());
    *at = end;
    return line.substr(start, end - start);
}

}  // namespace

size_t exchange_format_line(const CardRecord& card, std::span<char, EXCHANGE_LINE_ROOM> out) {
    size_t n = 0;
    for (int f = 0; f < CARD_FIELDS; ++f) {
        if (f > 0) out[n++] = COMMA;
        out[n++] = QUOTE;
        const size_t size = card_field_size(card, CardField(f));
        std::memcpy(out.data() + n, card_field(card, CardField(f)), size);
        n += size;
        out[n++] = QUOTE;
    }
    out[n++] = CR;
    out[n++] = LF;
    return n;
}

ExchangeItems exchange_split(std::string_view line) {
    ExchangeItems items{};
    size_t at = 0;
    for (int f = 0; f < CARD_FIELDS; ++f) {
        std::string_view item = next_item(line, &at);
        if (!is_quoted(item)) break;
        if (item.size() >= 3) items.texts[size_t(f)] = item.substr(1, item.size() - 2);
        items.quoted = f + 1;
    }
    return items;
}

int quoted_item(char* out, const char* line, int n) {
    const std::string_view copy(line, strnlen(line, EXCHANGE_LINE_MAX));
    size_t at = 0;
    std::string_view item;
    for (int k = 1; k <= n; ++k) {
        item = next_item(copy, &at);
        if (!is_quoted(item)) return 0;
    }
    std::memcpy(out, item.data(), item.size());
    out[item.size()] = '\0';
    return 1;
}

namespace {

// Makes at least n bytes of the stream available unless it ends first;
// returns the number available.
size_t available(ExchangeReader& reader, size_t n) {
    if (reader.filled - reader.at >= n) return reader.filled - reader.at;
    const size_t kept = reader.filled - reader.at;
    std::memmove(reader.buffer.data(), reader.buffer.data() + reader.at, kept);
    reader.at = 0;
    reader.filled =
        kept + std::fread(reader.buffer.data() + kept, 1, reader.buffer.size() - kept, reader.file);
    return reader.filled;
}

}  // namespace

int exchange_read_line(ExchangeReader& reader) {
    reader.length = 0;
    reader.cut = false;
    if (reader.ended) return 0;
    bool any = false;  // a byte of this line, or its end, was read
    for (;;) {
        const size_t ready = available(reader, 2);
        const int c = ready == 0 ? EOF : static_cast<unsigned char>(reader.buffer[reader.at]);
        if (c == EOF || c == END_OF_FILE_BYTE) {
            reader.ended = true;
            break;
        }
        any = true;
        if (c == LF) {
            ++reader.at;
            break;
        }
        if (c == CR && ready >= 2 && reader.buffer[reader.at + 1] == LF) {
            reader.at += 2;
            break;
        }
        if (reader.length == EXCHANGE_LINE_MAX) {
            // Byte 640 of a line that does not end: the rest is the next line.
            reader.cut = true;
            break;
        }
        reader.line[reader.length++] = char(c);
        ++reader.at;
    }
    reader.line[reader.length] = '\0';
    if (!any) return 0;
    ++reader.number;
    return 1;
}
