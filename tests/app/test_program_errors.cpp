// The engine error handler in a running program: the error window's lines
// by code, the notice, the fatal end with the code; a missing file (3)
// passes; a disk that stops taking writes while a card is stored (and again
// while the handler closes the tables) ends once, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "app/vosk.h"
#include "cards/card_file.h"
#include "cards/card_record.h"
#include "engine/engine.h"
#include "tests/engine/io_fault.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/utf8.h"
#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// In the forked child: starts the toolkit headless on a script that only
// idles, with an end handler that writes what a normal end writes, and a
// host that reports the window closed as soon as `windows_open` windows are
// on the stack.
void start_with_window_closed_at(const fs::path& script, int windows_open) {
    setenv("RUFELI_VIDEO", "headless", 1);
    setenv("RUFELI_SCRIPT", script.c_str(), 1);
    toolkit_start(8, 16, 4);
    host_set_end_handler([](int) { std::printf("ORNEKA Version 02.03\n\n"); });
    static int wanted = 0;
    static HostBackend closing = *host;
    static void (*inner_pump)() = host->pump;
    wanted = windows_open;
    closing.pump = [] {
        inner_pump();
        int open = 0;
        for (Window* w = window_stack; w != nullptr; w = w->next) ++open;
        if (open >= wanted) host_end(0);
    };
    host = &closing;
}

}  // namespace

TEST(CardErrorHandler, MissingFilePasses) {
    card_error_handler(DBE_OPEN);  // returns: the caller handles the missing file
    SUCCEED();
}

TEST(CardErrorHandler, WindowLinesByCode) {
    struct Case {
        uint16_t code;
        const char8_t* lines[3];
    };
    const Case cases[] = {
        {DBE_NOMEM, {u8"メモリ不足です", u8"メインメモリを確保して再起動して下さい。", nullptr}},
        {DBE_TEMPFILE,
         {u8"データの書込みに失敗しました。", u8"ディスク容量が不足しています。",
          u8"容量を確保して再起動して下さい。"}},
        {DBE_WRITE,
         {u8"データの書込みに失敗しました。", u8"ディスク容量が不足しています。",
          u8"容量を確保して再起動して下さい。"}},
        {DBE_READ,
         {u8"データベースの読込みに失敗しました。", u8"データベースのバージョンが古いか、破壊",
          u8"されている可能性があります。"}},
        {DBE_KEYEXPR,
         {u8"システムエラー", u8"データベースのバージョンが古いか、破壊", u8"されている可能性があります。"}},
        {DBE_CREATE, {u8"システムエラー", nullptr, nullptr}},
        {DBE_DUPKEY, {u8"システムエラー", nullptr, nullptr}},
        {99, {u8"システムエラー", nullptr, nullptr}},
    };
    ScratchDir scratch;
    const fs::path& dir = scratch.path;
    for (const Case& c : cases) {
        fs::path dump = dir / ("dump" + std::to_string(c.code));
        fs::path out = dir / ("stdout" + std::to_string(c.code));
        std::ofstream(dir / "script") << "text-dump " << dump.string() << "\nkey RETURN\n";
        EXPECT_EXIT(
            {
                if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(99);
                setenv("RUFELI_VIDEO", "headless", 1);
                setenv("RUFELI_SCRIPT", (dir / "script").c_str(), 1);
                toolkit_start(8, 16, 4);
                card_error_handler(c.code);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(read_file(out), U8s(u8"終了 (A) (") + std::to_string(c.code) + ")\n");
        std::string screen = read_file(dump);
        EXPECT_NE(screen.find(U8(u8"エラーが発生しました")), std::string::npos) << c.code;
        EXPECT_NE(screen.find(U8(u8"処理を終了します。")), std::string::npos) << c.code;
        for (const char8_t* line : c.lines) {
            if (line) { EXPECT_NE(screen.find(U8(line)), std::string::npos) << c.code << " " << U8(line); }
        }
        if (!c.lines[1]) { EXPECT_EQ(screen.find(U8(u8"データベース")), std::string::npos) << c.code; }
    }
}

TEST(CardErrorHandler, FullDiskWhileStoringEndsOnceWithCode12) {
    ScratchDir scratch;
    const fs::path& dir = scratch.path;
    std::ofstream(dir / "script") << "key RETURN\n";  // answers the notice
    fs::path out = dir / "stdout";
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout) || chdir(dir.c_str()) != 0) std::_Exit(99);
            setenv("RUFELI_VIDEO", "headless", 1);
            setenv("RUFELI_SCRIPT", (dir / "script").c_str(), 1);
            toolkit_start(8, 16, 4);
            db_set_error_handler(card_error_handler);
            card_table = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
            if (!card_table || !attach_card_indexes(1)) std::_Exit(98);
            static IoFault fault;  // every write from now on comes up short
            fault.fail_write = 1;
            fault.sticky = true;
            CardRecord card;
            record_clear(card);
            card_field_set(card, CF_KANA, "やまだ");
            tbl_append(card_table, card_bytes(card));
            tbl_flush(card_table);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(out), U8s(u8"終了 (A) (12)\n"));
}

// The user closes the window while the error is shown: still the fatal end,
// status 1 and the code, no banner.
TEST(CardErrorHandler, WindowClosedOnTheErrorStillEndsFatally) {
    ScratchDir scratch;
    const fs::path& dir = scratch.path;
    std::ofstream(dir / "script") << "idle 1000\n";
    fs::path out = dir / "stdout";
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(99);
            start_with_window_closed_at(dir / "script", 2);  // the error window and its notice
            card_error_handler(DBE_READ);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(out), U8s(u8"終了 (A) (11)\n"));
}

// The user closes the window on the notice that an index cannot be created:
// still SYSTEM ERROR 135 with status 1, no banner.
TEST(CardFileOpening, WindowClosedOnTheAccessNoticeStillEndsWithSystemError) {
    ScratchDir scratch;
    const fs::path& dir = scratch.path;
    std::ofstream(dir / "script") << "idle 1000\n";
    fs::path out = dir / "stdout";
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout) || chdir(dir.c_str()) != 0) std::_Exit(99);
            Table* t = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
            if (!t) std::_Exit(98);
            tbl_close(t);
            fs::create_directory(dir / "VOSK_NAM.NDX");      // an index file that cannot be made
            start_with_window_closed_at(dir / "script", 1);  // the notice
            open_card_file();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(out), "SYSTEM ERROR! (135)\n");
}

// A main menu that can never open its window (no memory for its save area)
// ends the program as out of memory instead of retrying for ever.
TEST(MainLoop, MenuThatCannotOpenEndsAsOutOfMemory) {
    ScratchDir scratch;
    const fs::path& dir = scratch.path;
    std::ofstream(dir / "script") << "idle 1\n";
    fs::path out = dir / "stdout";
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout) || chdir(dir.c_str()) != 0) std::_Exit(99);
            Table* t = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
            if (!t) std::_Exit(98);
            tbl_close(t);
            setenv("RUFELI_VIDEO", "headless", 1);
            setenv("RUFELI_SCRIPT", (dir / "script").c_str(), 1);
            window_mem_alloc = [](size_t) -> void* { return nullptr; };
            std::exit(app_main());
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(out), U8s(u8"終了 (A) (1)\n"));
}
