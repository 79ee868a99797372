// The list's print job around a report: its progress window while the
// cards are printed, ESC stopping it, the stream delivered to the target of
// RUFELI_PRN, one message box when the target fails, and the list's order
// set for the job and restored after it (through the card list's f-7).
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "cards/card_list.h"
#include "output/print_job.h"
#include "tests/cards/test_list_fixture.h"
#include "tests/output/print_fixture.h"
#include "tests/support/utf8.h"
#include "toolkit/text_dump.h"
#include "toolkit/window.h"

class ListPrintJob : public PrintTest {
protected:
    std::string screen_at_first_poll;
    std::string message_shown;

    // Remembers the screen at the first poll (the job's window) and answers
    // a message box, remembering its text.
    void watch_screens() {
        polls = 0;
        on_poll = [this](int poll) {
            if (poll == 1) screen_at_first_poll = text_dump();
            if (window_stack != nullptr && poll > 1 && message_shown.empty()) {
                const std::string screen = text_dump();
                if (screen.find(U8(u8"了  解")) != std::string::npos) {
                    message_shown = screen;
                    console_push_key(HK_RETURN);
                }
            }
        };
    }
};

TEST_F(ListPrintJob, WindowWhilePrintingAndTheStreamInTheFile) {
    add_numbered(3);
    const std::string out = (dir / "job.prn").string();
    setenv("RUFELI_PRN", out.c_str(), 1);
    const std::string expected = job_stream(0);
    watch_screens();
    EXPECT_EQ(list_print_job(0, current_order), 1);
    EXPECT_EQ(list_print_job(0, current_order), 1);
    EXPECT_EQ(read_file(out), expected + expected);  // each job appended
    EXPECT_NE(screen_at_first_poll.find(U8(u8"データ印字中")), std::string::npos) << screen_at_first_poll;
    EXPECT_NE(screen_at_first_poll.find(U8(u8"中断する時はESCキーを押して下さい。")), std::string::npos);
    EXPECT_TRUE(message_shown.empty()) << message_shown;
    EXPECT_EQ(window_stack, nullptr);
}

TEST_F(ListPrintJob, EscapeWhileTheWindowIsUpStopsTheJob) {
    add_numbered(3);
    const std::string out = (dir / "job.prn").string();
    setenv("RUFELI_PRN", out.c_str(), 1);
    polls = 0;
    on_poll = [](int poll) {
        if (poll == 1) console_push_key(HK_ESC);
    };
    EXPECT_EQ(list_print_job(0, current_order), 1);
    EXPECT_EQ(read_file(out), JOB_START + "\f" + JOB_END);  // stopped before the first card
}

TEST_F(ListPrintJob, FailingTargetsAreToldOnce) {
    add_numbered(2);
    const std::string targets[] = {(dir / "no/such/dir/job.prn").string(), "/dev/full",
                                   "|cat >/dev/null; exit 1"};
    for (const std::string& target : targets) {
        setenv("RUFELI_PRN", target.c_str(), 1);
        message_shown.clear();
        watch_screens();
        EXPECT_EQ(list_print_job(1, current_order), 1) << target;
        EXPECT_NE(message_shown.find(U8(u8"印字できませんでした")), std::string::npos)
            << target << message_shown;
        EXPECT_EQ(message_shown.find(U8(u8"データ印字中")), std::string::npos) << "job window still open";
        EXPECT_EQ(window_stack, nullptr);
    }
}

TEST_F(ListPrintJob, NoWindowNoJob) {
    add_numbered(2);
    const std::string out = (dir / "job.prn").string();
    setenv("RUFELI_PRN", out.c_str(), 1);
    void* (*saved)(size_t) = window_mem_alloc;
    window_mem_alloc = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(list_print_job(0, current_order), 0);
    window_mem_alloc = saved;
    EXPECT_FALSE(std::filesystem::exists(out));  // not even the start sequence
}

// Through the list: f-7, a layout, the job; the list's order comes back.
class PrintFromList : public CardScreens {};

TEST_F(PrintFromList, OrderSetForTheJobAndRestored) {
    add({.name = "乙", .kana = "いい", .phone = "03-1", .company = "ＢＢ"});
    add({.name = "甲", .kana = "ああ", .phone = "03-2", .company = "ＡＡ"});
    current_order = order_index[ORDER_TELEPHONE];
    tbl_set_order(card_table, current_order);
    const std::string out = (dir / "list.prn").string();
    setenv("RUFELI_PRN", out.c_str(), 1);
    auto job = [&](int downs) {
        key(HK_F7);
        if (downs > 0) key(HK_DOWN, downs);
        key(HK_RETURN);
        for (int i = 0; i < 4; ++i) check([] {});  // quiet polls while the job runs
        check([&] { EXPECT_EQ(current_order, order_index[ORDER_TELEPHONE]); });
    };
    job(0);  // by person: name order
    job(1);  // by company: company order
    job(3);  // labels: the list's own order
    key(HK_ESC);
    card_list();
    unsetenv("RUFELI_PRN");
    EXPECT_EQ(current_order, order_index[ORDER_TELEPHONE]);
    const std::string stream = read_file(out);
    // Three jobs; in each the two names in the order of that job.
    std::vector<size_t> first, second;
    for (size_t at = stream.find("甲"); at != std::string::npos; at = stream.find("甲", at + 1))
        first.push_back(at);
    for (size_t at = stream.find("乙"); at != std::string::npos; at = stream.find("乙", at + 1))
        second.push_back(at);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_LT(first[0], second[0]);  // ああ before いい
    EXPECT_LT(first[1], second[1]);  // ＡＡ before ＢＢ
    EXPECT_GT(first[2], second[2]);  // 03-1 before 03-2
}
