// Feeds arbitrary bytes to the batch tool's vCard reader (2.1, 3.0, 4.0),
// then writes every card it read as a vCard and reads that back; the input
// read in pieces side by side must give the cards and reports of one
// reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/vcard.h"

namespace {

bool same_cards(const std::vector<StoreCard>& a, const std::vector<StoreCard>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].card.bytes != b[k].card.bytes || a[k].kept != b[k].kept) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string lines;
    Report report{"fuzz", size % 2 == 0};
    report.held = &lines;
    const std::vector<StoreCard> cards = vcard_read(text, report);
    std::string out;
    for (const StoreCard& in : cards) vcard_write_card(in.card, out, {in.uid, in.kept, in.originals});
    Report again{"fuzz", true};
    again.sink = nullptr;
    vcard_read(out, again);

    std::string piece_lines;
    Report pieces{"fuzz", size % 2 == 0};
    pieces.held = &piece_lines;
    if (!same_cards(vcard_read_pieces(text, pieces, 256), cards) || piece_lines != lines ||
        pieces.errors != report.errors)
        std::abort();
    return 0;
}
