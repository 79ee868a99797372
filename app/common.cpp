// Fatal ends and the floppy-disk guard (see common.h).
//
// Uses the engine (to close every table before giving up), the toolkit's
// fatal_exit and the message box. The drive list and the disk BIOS of the
// original machine have no counterpart here: get_drive_address() reports 0,
// which switches the guard off, and the default drive test reports "ready".
#include "app/common.h"

#include <cstdio>

#include "cards/dialogs.h"
#include "engine/engine.h"
#include "toolkit/toolkit.h"

uint16_t drive_address = 0;
uint16_t floppy_check = 0;

constexpr int FATAL_TEXT_SIZE = 80;

void system_error(int line) {
    char text[FATAL_TEXT_SIZE];
    std::snprintf(text, sizeof text, "SYSTEM ERROR! (%d)", line);
    fatal_exit(text);
}

void fatal_code(const char* text, int code) {
    char line[FATAL_TEXT_SIZE];
    std::snprintf(line, sizeof line, "%s (%d)", text, code);
    fatal_exit(line);
}

int get_drive_address(int d) {
    (void)d;  // no drive list on this host: every drive reports address 0
    return 0;
}

int drive_class(int address) {
    struct Band {
        int first, last, cls;
    };
    static constexpr Band bands[] = {
        {0x01, 0x12, 2}, {0x13, 0x52, 1}, {0x53, 0x72, 2}, {0x73, 0x82, 4}, {0x83, 0x92, 3}, {0x93, 0xA6, 5},
    };
    for (const Band& b : bands)
        if (address >= b.first && address <= b.last) return b.cls;
    return 0;
}

int floppy_check_for(int address) {
    int cls = drive_class(address);
    return cls >= 1 && cls <= 3 ? 1 : 0;
}

static int drive_sense_host() { return DRIVE_READY; }

DriveSenseFn drive_sense_source = drive_sense_host;

int drive_sense() { return drive_sense_source(); }

const char* floppy_message(int state) {
    switch (state) {
    case DRIVE_NO_DISK: return "ディスクがありません。正しいディスクをセットして下さい。";
    case DRIVE_WRITE_PROTECTED: return "ディスクが書込み禁止です。正しいディスクをセットして下さい。";
    default: return "ディスクが読めません。正しいディスクをセットして下さい。";
    }
}

void check_floppy() {
    if (floppy_check != 1) return;
    for (int tries = 0;; ++tries) {
        int state = drive_sense();
        if (state == DRIVE_READY) return;
        if (tries >= FLOPPY_RETRIES) {
            message_box("ＳＯＲＲＹ", "リトライオーバー。プログラムを強制終了します。", MB_OK);
            tbl_close_all();
            system_error(-2);
        }
        message_box("フロッピーエラー", floppy_message(state), MB_RETRY);
    }
}
