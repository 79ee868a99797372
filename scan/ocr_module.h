// The recogniser module orneka-ocr.so: the scan's host side (Tesseract and
// Leptonica, ocr_tesseract.cpp) as a run-time module, so that only `scan`
// maps those libraries. The module exports one ScanOcrModule, the functions
// of ocr.h; ocr_load.cpp defines those functions in the batch tool as calls
// through it.
#pragma once

#include <string>

#include "app/host_module.h"
#include "scan/ocr.h"

constexpr const char* SCAN_OCR_FILE = "orneka-ocr.so";
constexpr const char* SCAN_OCR_SYMBOL = "orneka_ocr_module";
// One more whenever a function or a record it passes changes.
constexpr uint32_t SCAN_OCR_VERSION = 1;

struct ScanOcrModule {
    HostModuleHead head;
    ScanEngineHandle (*engine_open)(std::string* why);
    void (*engine_close)(ScanEngine* engine);
    bool (*read_picture)(ScanEngine& engine, const std::string& path, ScanPage* page, std::string* why);
};
