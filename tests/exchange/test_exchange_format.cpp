// The exchange file's line format: the items a line gives under the loose
// reading rules, quoted_item, the line written for a card, and the line
// reader's ends (CR LF, LF, 1Ah, a line cut at 639 bytes).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_format.h"

namespace {

std::string quoted_line(int items, const std::string& separator = ",") {
    std::string line;
    for (int k = 1; k <= items; ++k) line += (k > 1 ? separator : "") + "\"t" + std::to_string(k) + "\"";
    return line;
}

TEST(ExchangeSplit, CountsLeadingQuotedItems) {
    struct Case {
        std::string line;
        int quoted;
        std::string field1;  // text of the first item
    } cases[] = {
        {quoted_line(22), 22, "t1"},
        {quoted_line(25), 22, "t1"},                 // items after the 22nd ignored
        {quoted_line(22, ",,"), 22, "t1"},           // runs of commas are one separator
        {",,," + quoted_line(22) + ",,", 22, "t1"},  // commas at both ends ignored
        {quoted_line(21), 21, "t1"},
        {"", 0, ""},
        {"\"\"," + quoted_line(21), 22, ""},          // two quotes: empty
        {"\"," + quoted_line(21), 22, ""},            // a lone quote counts as quoted, empty
        {"\"a b\" ," + quoted_line(21), 0, ""},       // a space next to a comma
        {"\"\"\"\"," + quoted_line(21), 22, "\"\""},  // quotes inside survive
        {"x," + quoted_line(22), 0, ""},
    };
    for (const Case& c : cases) {
        ExchangeItems items = exchange_split(c.line);
        EXPECT_EQ(items.quoted, c.quoted) << c.line;
        if (c.quoted > 0) { EXPECT_EQ(items.texts[0], c.field1) << c.line; }
    }
}

TEST(ExchangeSplit, QuotedItemNeedsEveryItemBeforeIt) {
    char out[EXCHANGE_ITEM_SIZE];
    ASSERT_EQ(quoted_item(out, "\"a\",,\"b\",x,\"c\"", 2), 1);
    EXPECT_STREQ(out, "\"b\"");
    EXPECT_EQ(quoted_item(out, "\"a\",,\"b\",x,\"c\"", 4), 0);  // item 3 is not quoted
    EXPECT_EQ(quoted_item(out, "\"a\"", 2), 0);
    // Only the first 639 bytes count.
    std::string long_line = "\"a\"," + std::string(700, 'x') + "\"";
    EXPECT_EQ(quoted_item(out, long_line.c_str(), 2), 0);
}

TEST(ExchangeFormat, CardLineRoundTrip) {
    CardRecord card{};
    record_clear(card);
    for (int f = 0; f < CARD_FIELDS; ++f)
        card_field_set(card, CardField(f),
                       std::string(size_t(card_field_max(CardField(f))), 'a' + char(f)).c_str());
    std::array<char, EXCHANGE_LINE_ROOM> line;
    size_t n = exchange_format_line(card, line);
    ASSERT_EQ(n, size_t(EXCHANGE_LONGEST_LINE + 2));
    EXPECT_EQ(std::string(line.data() + n - 2, 2), "\r\n");
    ExchangeItems items = exchange_split(std::string_view(line.data(), n - 2));
    ASSERT_EQ(items.quoted, CARD_FIELDS);
    for (int f = 0; f < CARD_FIELDS; ++f)
        EXPECT_EQ(items.texts[size_t(f)], std::string_view(card_field(card, CardField(f))));
}

std::vector<std::string> read_lines(const std::string& bytes, std::vector<bool>* cuts = nullptr) {
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    auto reader = std::make_unique<ExchangeReader>();
    reader->file = file;
    std::vector<std::string> lines;
    while (exchange_read_line(*reader)) {
        lines.emplace_back(reader->line.data(), reader->length);
        if (cuts) cuts->push_back(reader->cut);
    }
    std::fclose(file);
    return lines;
}

TEST(ExchangeReader, LineEnds) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(read_lines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(read_lines("a\r\n\r\n"), (Lines{"a", ""}));
    EXPECT_EQ(read_lines("a\rb\r\n"), (Lines{"a\rb"}));  // a CR alone is a byte of the line
    EXPECT_EQ(read_lines("a\r\nb\x1a"
                         "c\r\n"),
              (Lines{"a", "b"}));
    EXPECT_EQ(read_lines("\x1a"
                         "a\r\n"),
              (Lines{}));
    EXPECT_EQ(read_lines(""), (Lines{}));
}

TEST(ExchangeReader, LinesOf639BytesAndLonger) {
    std::vector<bool> cuts;
    // Exactly 639 bytes and its end is one line; 1,000 bytes are 639 and 361.
    auto lines = read_lines(std::string(639, 'a') + "\r\n" + std::string(1000, 'b') + "\r\n", &cuts);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(639, 'a'));
    EXPECT_EQ(lines[1], std::string(639, 'b'));
    EXPECT_EQ(lines[2], std::string(361, 'b'));
    EXPECT_EQ(cuts, (std::vector<bool>{false, true, false}));
    // A CR LF split across the reader's buffer still ends the line.
    lines = read_lines(std::string((1u << 16) - 1, 'x') + "\r\ny\r\n");
    ASSERT_EQ(lines.size(), 104u);  // 102 cut lines of 639 bytes, the rest, y
    EXPECT_EQ(lines[102], std::string(((1u << 16) - 1) % 639, 'x'));
    EXPECT_EQ(lines[103], "y");
}

}  // namespace
