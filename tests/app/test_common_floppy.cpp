// The floppy guard with a stand-in drive, on the headless screen: five
// "フロッピーエラー" boxes, then "ＳＯＲＲＹ" and the fatal end with -2; a disk
// put in after the second box lets the operation go on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "app/common.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/utf8.h"
#include "toolkit/display.h"
#include "toolkit/toolkit.h"

namespace fs = std::filesystem;

namespace {

int sense_calls;
int ready_from_call;    // the stand-in drive reports a disk from this call on
std::string sense_log;  // where the count goes (it survives a fatal end)

int stand_in_drive() {
    ++sense_calls;
    std::ofstream(sense_log) << sense_calls;
    return sense_calls >= ready_from_call ? DRIVE_READY : DRIVE_NO_DISK;
}

struct FloppyFixture : ::testing::Test {
    ScratchDir scratch;
    fs::path dir;

    void SetUp() override {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        setenv("RUFELI_VIDEO", "headless", 1);
        sense_calls = 0;
        sense_log = (dir / "senses").string();
        drive_sense_source = stand_in_drive;
        floppy_check = 1;
    }
    void TearDown() override {
        floppy_check = 0;
    }

    // The headless script the boxes are answered from.
    void script(const std::string& name, const std::string& text) {
        fs::path path = dir / name;
        std::ofstream(path) << text;
        setenv("RUFELI_SCRIPT", path.c_str(), 1);
    }

    // Script lines answering `count` boxes with `answer`, each box dumped
    // first to box<N> (N from `first`).
    std::string dumped_answers(int count, const std::string& answer, int first = 1) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += "text-dump " + (dir / ("box" + std::to_string(first + i))).string() + "\n" + answer;
        return lines;
    }
    std::string read_dump(int box) { return read("box" + std::to_string(box)); }

    std::string read(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST_F(FloppyFixture, GuardOffMakesNoTest) {
    floppy_check = 0;
    check_floppy();
    EXPECT_EQ(sense_calls, 0);
}

TEST_F(FloppyFixture, DiskPutInAfterTheSecondBoxGoesOn) {
    ready_from_call = 3;
    script("inserted", dumped_answers(2, "key RETURN\n"));
    toolkit_start(8, 16, 4);
    check_floppy();
    toolkit_stop();
    EXPECT_EQ(sense_calls, 3);
    for (int box = 1; box <= 2; ++box) {
        EXPECT_NE(read_dump(box).find(U8(u8"フロッピーエラー")), std::string::npos) << box;
        EXPECT_NE(read_dump(box).find(U8(u8"ディスクがありません。正しいディスクをセットして下さい。")),
                  std::string::npos);
    }
}

TEST_F(FloppyFixture, SixthFailureEndsWithSystemErrorMinus2) {
    ready_from_call = 1000;
    // Five retries answered (RETURN and ESC both retry), then the notice.
    script("removed",
           dumped_answers(3, "key RETURN\n") + dumped_answers(2, "key ESC\n", 4) +
               dumped_answers(1, "key RETURN\n", 6));
    fs::path out = dir / "stdout";
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(99);
            toolkit_start(8, 16, 4);
            check_floppy();
            std::printf("check_floppy returned after %d tests\n", sense_calls);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read("stdout"), "SYSTEM ERROR! (-2)\n");
    EXPECT_EQ(read("senses"), "6");
    for (int box = 1; box <= 5; ++box) {
        EXPECT_NE(read_dump(box).find(U8(u8"フロッピーエラー")), std::string::npos) << box;
        EXPECT_NE(read_dump(box).find(U8(u8"再試行")), std::string::npos) << box;
    }
    EXPECT_NE(read_dump(6).find(U8(u8"ＳＯＲＲＹ")), std::string::npos);
    EXPECT_NE(read_dump(6).find(U8(u8"リトライオーバー。プログラムを強制終了します。")), std::string::npos);
}
