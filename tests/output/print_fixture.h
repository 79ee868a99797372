// Printouts over a real card file in a temporary directory, with the
// toolkit started on the headless backend and the date of the title fixed.
// A job's cancel test can stop it before a given card (the reports ask it
// once before each card), and a test can react to every input poll
// (on_poll) while the list's job window is up.
// Expected streams are put together here from the printer's rules: tab
// stops, the ruled lines by their character codes, and the job's start and
// end sequences.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "cards/card_record.h"
#include "engine/engine.h"
#include "output/address_book.h"
#include "output/print_job.h"
#include "tests/support/card_file_dir.h"
#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/host_headless.h"
#include "toolkit/input.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"

// ---------------------------------------------------------------------------
// Expected bytes

inline std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline const std::string JOB_START =
    "\x1B"
    "c1\x1B>\x1BT17\x1BL005";
inline const std::string JOB_END =
    "\x1B"
    "c1";

inline std::string tab(int col) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1B(%03d.", col);
    return text;
}

// A ruled line: left end, runs of fill parted by junctions, right end.
inline std::string rule(int type, int kind) {
    struct Codes {
        unsigned left, fill, junction, right;
    };
    static const Codes codes[5] = {{0x86B1, 0x86A3, 0x86D1, 0x86B5},
                                   {0x86A5, 0x8140, 0x86A4, 0x86A5},
                                   {0x86C5, 0x86A3, 0x86E1, 0x86CD},
                                   {0x86C2, 0x86A2, 0x86DE, 0x86CA},
                                   {0x86B9, 0x86A3, 0x86D9, 0x86BD}};
    const Codes& c = codes[kind];
    const int runs[3] = {type == 1 ? 25 : 9, type == 1 ? 9 : 25, 11};
    std::string line;
    auto put = [&](unsigned code) {
        line += char(code >> 8);
        line += char(code & 0xFF);
    };
    put(c.left);
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < runs[r]; ++i) put(c.fill);
        put(r < 2 ? c.junction : c.right);
    }
    return line;
}

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The fixture

struct FieldText {
    CardField field;
    const char* text;
};

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(card_file.open());
        dir = card_file.scratch.path;
        setenv("RUFELI_VIDEO", "headless", 1);
        unsetenv("RUFELI_SCRIPT");
        setenv("RUFELI_CFG", dir.c_str(), 1);
        unsetenv("RUFELI_PRN");
        tick_clock = [] { return uint64_t(0); };
        toolkit_start(8, 16, 4);
        console_flush();
        saved_host = host;
        hooked = *host;
        hooked.pump = [] {
            ++current->polls;
            if (current->on_poll) current->on_poll(current->polls);
        };
        host = &hooked;
        current = this;
        prn_today = [] { return PrnDate{2026, 3, 7}; };
    }

    void TearDown() override {
        prn_today = prn_local_date;
        host = saved_host;
        current = nullptr;
        toolkit_stop();
        console_flush();
        unsetenv("RUFELI_CFG");
        unsetenv("RUFELI_PRN");
        card_file.close();
    }

    void add(std::initializer_list<FieldText> fields) {
        CardRecord card;
        record_clear(card);
        for (const FieldText& f : fields) card_field_set(card, f.field, f.text);
        tbl_append(card_table, card_bytes(card));
        tbl_flush(card_table);
    }

    // n cards whose readings sort in the order they were added.
    void add_numbered(int n) {
        for (int i = 1; i <= n; ++i) {
            const std::string kana = "か" + std::to_string(100 + i);
            const std::string name = "名" + std::to_string(i);
            add({{CF_KANA, kana.c_str()}, {CF_NAME, name.c_str()}});
        }
    }

    void write_config(const std::string& text) {
        std::FILE* f = std::fopen((dir / "rufeli.cfg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // The job's cancel test says stop when it is asked before card `card`
    // (1-based) of a report.
    void escape_before_card(int card) { stop_before = card; }

    // The whole stream of a job of that type over card_table in the list's
    // order, with the cancel test above.
    std::string job_stream(int type) {
        asked = 0;
        const PrnCancel cancel{[](void* self) {
                                   auto* test = static_cast<PrintTest*>(self);
                                   return ++test->asked == test->stop_before;
                               },
                               this};
        return bytes_of(prn_job_bytes(card_table, current_order, type, cancel));
    }

    CardFileDir card_file;
    std::filesystem::path dir;
    std::function<void(int)> on_poll;
    int polls = 0;
    int stop_before = 0;  // 0: never stopped
    int asked = 0;

private:
    static inline PrintTest* current = nullptr;
    HostBackend* saved_host = nullptr;
    HostBackend hooked{};
};
