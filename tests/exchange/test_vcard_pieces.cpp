// The vCard reader in pieces read side by side: for every cut the same
// cards, the same reports with the same line numbers, the same error count
// as one reading of the whole text; a card that runs on past a cut, and a
// quoted-printable soft break before a BEGIN line, are read as one reading
// would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/vcard.h"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORNEKA_SOURCE_DIR) + "/tests/scripts/exchange/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Reading {
    std::vector<std::string> cards;  // each card's bytes
    std::string reports;
    int errors = 0;
};

// What was handed on of a reading that hands its cards on as it goes.
struct Handed {
    std::vector<std::string> cards;
    bool taken = true;
};

// The reports as the tool writes them on standard error, here into memory.
// With `handed`, read by vcard_read_taken.
Reading read(const std::string& text, size_t piece_bytes, bool truncate, bool strict = false,
             Handed* handed = nullptr) {
    Reading out;
    char* written = nullptr;
    size_t size = 0;
    Report report{"in.vcf", truncate};
    report.strict = strict;
    report.sink = open_memstream(&written, &size);
    const VcardTake take = [&](std::span<StoreCard> piece) {
        for (const StoreCard& in : piece)
            handed->cards.emplace_back(in.card.bytes.begin(), in.card.bytes.end());
    };
    const std::vector<StoreCard> cards = handed
        ? vcard_read_taken(text, report, take, &handed->taken, piece_bytes)
        : vcard_read_pieces(text, report, piece_bytes);
    for (const StoreCard& in : cards) out.cards.emplace_back(in.card.bytes.begin(), in.card.bytes.end());
    std::fclose(report.sink);
    out.reports.assign(written, size);
    std::free(written);
    out.errors = report.errors;
    return out;
}

std::string card(int k, const std::string& extra = "") {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Name " + std::to_string(k) + "\r\nN:Name;" + std::to_string(k) +
        ";;;\r\nTEL;TYPE=WORK:03-" + std::to_string(k) + "\r\n" + extra + "END:VCARD\r\n";
}

TEST(VcardPieces, EveryCutReadsAsOneText) {
    std::string many;  // refusals and notes spread over the text
    for (int k = 0; k < 40; ++k) {
        std::string extra;
        if (k % 7 == 3) extra = "PHOTO;ENCODING=b:AAAA\r\n";
        if (k % 11 == 5) extra = "no colon here\r\n";
        if (k % 13 == 8) extra = "NOTE:folded\r\n  on\r\nX-ORNEKA-NOPE:1\r\n";
        if (k % 9 == 4) extra = "X-ORNEKA-REMARKS:" + std::string(70, 'r') + "\r\n";
        many += card(k, extra);
        if (k == 20) many += "TITLE:outside\r\n";
    }
    const std::string soft_break =  // the line before the second BEGIN goes on in it
        card(1) + "NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\n" + card(2) + card(3);
    const std::string open_card =  // the second card lacks its END
        card(1) + "BEGIN:VCARD\r\nFN:open\r\n" + card(2) + card(3);
    const std::string unfinished = card(1) + card(2) + "BEGIN:VCARD\nFN:last\n";
    const std::string books = fixture("book30.vcf") + fixture("phone21.vcf") + fixture("book40.vcf");
    std::string refused = card(0);  // more reports than a piece holds
    while (refused.size() < 100 * 1024) refused += "x\r\n";
    refused += card(1);
    const struct {
        const char* name;
        const std::string& text;
    } cases[] = {{"many", many},           {"soft break", soft_break},
                 {"open card", open_card}, {"unfinished", unfinished},
                 {"books", books},         {"refused", refused}};
    for (const auto& c : cases) {
        for (bool truncate : {false, true}) {
            const Reading whole = read(c.text, SIZE_MAX, truncate);
            EXPECT_FALSE(whole.cards.empty()) << c.name;
            for (size_t piece : {1u, 30u, 100u, 333u, 2000u}) {
                const Reading cut = read(c.text, piece, truncate);
                // Compared as truths: the texts are too long to print.
                EXPECT_TRUE(cut.cards == whole.cards) << c.name << ", pieces of " << piece;
                EXPECT_TRUE(cut.reports == whole.reports) << c.name << ", pieces of " << piece;
                EXPECT_EQ(cut.errors, whole.errors) << c.name << ", pieces of " << piece;
                // Handed on as they are read: the same, and what was handed is
                // what came back, in order, unless it says it is not.
                Handed handed;
                const Reading taken = read(c.text, piece, truncate, false, &handed);
                EXPECT_TRUE(taken.cards == whole.cards) << c.name << ", handed on in pieces of " << piece;
                EXPECT_TRUE(taken.reports == whole.reports) << c.name << ", handed on in pieces of " << piece;
                EXPECT_EQ(taken.errors, whole.errors) << c.name << ", handed on in pieces of " << piece;
                if (handed.taken) {
                    EXPECT_TRUE(handed.cards == whole.cards) << c.name << ", pieces of " << piece;
                }
                // A card that runs on past a cut is read again whole.
                if (std::string_view(c.name) == "open card" && piece == 1) { EXPECT_FALSE(handed.taken); }
            }
        }
    }
}

TEST(VcardPieces, ReportsKeepTheirLineNumbers) {
    const std::string text =
        card(1) + card(2, "TEL;TYPE=CELL:+1 555 0100\r\n") + card(3) + card(4, "bad line\r\n");
    for (bool strict : {false, true}) {
        const Reading cut = read(text, 1, false, strict);
        EXPECT_EQ(cut.cards.size(), 4u);
        EXPECT_EQ(cut.reports,
                  "in.vcf:12: TEL: \"+1 555 0100\" is no number the entry form takes: kept in the card store\n"
                  "in.vcf:25: not a vCard line (no colon): skipped\n");
        // Notes, which refuse the input only when it is read strictly.
        EXPECT_EQ(cut.errors, strict ? 2 : 0);
    }
}

}  // namespace
