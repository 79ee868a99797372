// Feeds arbitrary bytes to the batch tool's vCard reader (2.1, 3.0, 4.0),
// then writes every card it read as a vCard and reads that back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/orneka-cards/card_vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Report report{"fuzz", size % 2 == 0};
    report.sink = nullptr;
    std::string out;
    for (const CardRecord& card : vcard_read({reinterpret_cast<const char*>(data), size}, report))
        vcard_write_card(card, out);
    Report again{"fuzz", true};
    again.sink = nullptr;
    vcard_read(out, again);
    return 0;
}
