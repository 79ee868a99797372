// Reading exchange files for the batch tool (see exchange_strict.h). Uses the
// exchange format and the checked field stores.
#include "exchange/exchange_strict.h"

#include <memory>
#include <string>
#include <string_view>

#include "cards/card_record.h"
#include "exchange/exchange_format.h"

// Turns the stream into cards line by line, reporting a line that is cut or lacks 22 quoted items
// under its number in the file and going on with the next.
std::vector<StoreCard> read_exchange(std::FILE* file, Report& report) {
    std::vector<StoreCard> cards;
    // On the heap because the reader holds a 64 KiB buffer.
    auto reader = std::make_unique<ExchangeReader>();
    reader->file = file;
    long line = 0;
    bool continued = false;  // the line read is the rest of a cut one
    while (exchange_read_line(*reader)) {
        // Taken before `continued` is overwritten: 1500 bytes without a line end come as 639, 639
        // and 222, reported once at the first piece, the other two skipped and not counted in
        // `line`.
        const bool rest = continued;
        continued = reader->cut;
        if (rest) continue;
        ++line;
        const std::string_view text(reader->line.data(), reader->length);
        if (reader->cut) {
            report_error(report, line, "longer than 639 bytes");
            continue;
        }
        if (text.empty()) continue;
        const ExchangeItems items = exchange_split(text);
        if (items.quoted < CARD_FIELDS) {
            report_error(report, line,
                         "not an exchange line: " + std::to_string(items.quoted) +
                             " quoted items where 22 are needed (a comma in a text?)");
            continue;
        }
        // Added before its fields are checked, so the card stays in the result whatever
        // field_store_sjis reports.
        CardRecord& card = cards.emplace_back().card;
        record_clear(card);
        for (int f = 0; f < CARD_FIELDS; ++f) {
            const std::string_view field = field_unpadded(f, items.texts[size_t(f)]);
            if (!field.empty()) field_store_sjis(card, f, field, report, line);
        }
    }
    return cards;
}
