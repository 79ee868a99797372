// The functions of ocr.h in the batch tool: calls into the recogniser
// module (ocr_module.h), loaded once, by the first thread to open an engine.
// When it cannot be loaded no engine opens, with the reason.
#include <string>

#include "scan/ocr_module.h"

namespace {

using OcrModule = HostModuleOnce<ScanOcrModule>;

const OcrModule& ocr_module() {
    return host_module_once<ScanOcrModule>("the recogniser module", SCAN_OCR_FILE, SCAN_OCR_SYMBOL, SCAN_OCR_VERSION);
}

}  // namespace

// An engine came from a loaded module.
void ScanEngineClose::operator()(ScanEngine* engine) const { ocr_module().calls->engine_close(engine); }

ScanEngineHandle scan_engine_open(std::string* why) {
    const OcrModule& m = ocr_module();
    if (m.calls == nullptr) {
        *why = m.why;
        return nullptr;
    }
    return m.calls->engine_open(why);
}

bool scan_read_picture(ScanEngine& engine, const std::string& path, ScanPage* page, std::string* why) {
    return ocr_module().calls->read_picture(engine, path, page, why);
}
