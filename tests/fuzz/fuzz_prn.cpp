// Feeds arbitrary bytes to the printer-stream reader as a stream, and checks
// what it makes of them: every text run inside its page's text buffer and on
// the carriage, every stroke straight and in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "output/prn_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PrnLayout layout = prn_layout_read({data, size});
    for (const PrnPage& page : layout.pages) {
        for (const PrnText& t : page.texts) {
            if (size_t(t.offset) + t.length > page.text_bytes.size() || t.length == 0) std::abort();
            if (t.x < 0 || t.x + int32_t(t.length) * PRN_HALF_WIDTH > PRN_CARRIAGE_WIDTH) std::abort();
            if (t.y < 0 || t.y >= PRN_FORM_LENGTH) std::abort();
        }
        for (const PrnStroke& s : page.strokes) {
            if ((s.x0 != s.x1 && s.y0 != s.y1) || s.x0 > s.x1 || s.y0 > s.y1) std::abort();
            if (s.x0 < 0 || s.x1 > PRN_CARRIAGE_WIDTH) std::abort();
        }
    }
    if (!layout.pages.empty() && prn_form_width(layout) > 2 * PRN_CARRIAGE_WIDTH) std::abort();
    return 0;
}
