// The engine error handler in a running program: a disk that stops taking
// writes while a card is stored (and again while the handler closes the
// tables) ends once, in order, with the write-failure code.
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
#include "toolkit/display.h"

namespace fs = std::filesystem;

TEST(CardErrorHandler, FullDiskWhileStoringEndsOnceWithCode12)
{
    std::string templ = (fs::temp_directory_path() / "orneka-errors-XXXXXX").string();
    fs::path dir = mkdtemp(templ.data());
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
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "終了 (A) (12)\n");
    fs::remove_all(dir);
}
