// Feeds arbitrary bytes to the exchange file readers as a file's contents:
// the line reader with the item splitter and quoted_item on every line, and
// the batch tool's strict reader with its field checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "exchange/exchange_format.h"
#include "exchange/exchange_strict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    auto reader = std::make_unique<ExchangeReader>();
    reader->file = file;
    char item[EXCHANGE_ITEM_SIZE];
    while (exchange_read_line(*reader)) {
        const ExchangeItems items = exchange_split({reader->line.data(), reader->length});
        for (int n = 1; n <= items.quoted + 1 && n <= CARD_FIELDS; ++n)
            quoted_item(item, reader->line.data(), n);
    }
    std::rewind(file);
    Report report{"fuzz", size % 2 == 0};
    report.sink = nullptr;
    read_exchange(file, report);
    std::fclose(file);
    return 0;
}
