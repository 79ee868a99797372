// Font files are outside input: PCF data of any shape is parsed into both
// cell sizes without reading outside it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<PcfCell> cells;
    pcf_parse(std::span<const uint8_t>(data, size), 8, 16, &cells);
    pcf_parse(std::span<const uint8_t>(data, size), 16, 16, &cells);
    return 0;
}
