// The recogniser module's one exported symbol (ocr_module.h): built only
// into orneka-ocr.so, beside ocr_tesseract.cpp, whose functions it lists.
#include "scan/ocr_module.h"

namespace {

void engine_close(ScanEngine* engine) { ScanEngineClose{}(engine); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const ScanOcrModule orneka_ocr_module = {
    {SCAN_OCR_VERSION, sizeof(ScanOcrModule)}, scan_engine_open, engine_close, scan_read_picture,
};
