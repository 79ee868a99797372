// Feeds arbitrary bytes to the batch tool's CSV reader, then writes every
// card it read back as CSV.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Report report{"fuzz", size % 2 == 0};
    report.sink = nullptr;
    std::string out;
    for (const StoreCard& in : csv_read({reinterpret_cast<const char*>(data), size}, report))
        csv_write_card(in.card, out);
    return 0;
}
