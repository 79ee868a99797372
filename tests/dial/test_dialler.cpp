// The dialler end to end: the real driver over a pseudo-terminal whose far
// end is the modem simulator, with a stand-in host record that reports the
// simulator's modem lines and stamps every byte sent with the tick it went
// out at. The clock is stepped by the waits, so ten ticks are always
// exactly ten ticks and the test takes no real time for them.
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "cards/dialogs.h"
#include "dial/dialler.h"
#include "dial/modem.h"
#include "dial/serial.h"
#include "dial/serial_host.h"
#include "dial/timer.h"
#include "tests/cards/test_list_fixture.h"
#include "tests/sim/modem_sim.h"
#include "tests/support/utf8.h"
#include "toolkit/text_dump.h"

namespace {

// Runs dial_number from the configuration file to the bytes that reach the modem simulator, and
// checks its result, its screens and its timing. The driver sends through sim_host, which passes
// each byte to the real device code and records it in stamped with its tick. dial_number returns
// only when the dial is over, so a test first writes the configuration and queues its keys and
// screen checks, then makes the call, which works through them as it polls. Records add up over
// several calls until a test clears them.
struct Stamped {
    uint8_t byte;
    uint32_t tick;
};

// The entries of sim_host capture nothing, so they reach the running test's simulator through this
// pointer. It is set only between SetUp and TearDown.
ModemSim* sim_now = nullptr;
std::vector<Stamped> stamped;
int sends_left = -1;  // bytes the device still takes; -1 no limit

const SerialHost sim_host = {
    serial_posix_host.open,
    serial_posix_host.close,
    serial_posix_host.set_format,
    serial_posix_host.set_control,
    [] { return sim_now->lines.load(); },
    serial_posix_host.receive,
    serial_posix_host.wait,
    [] { return sends_left != 0 && serial_posix_host.can_send(); },
    serial_posix_host.sent_all,
    [](uint8_t byte) {
        // The budget is tested first, so a refused byte never reaches the pty, and it shrinks only
        // after a successful send. At -1 it is neither exhausted nor counted down.
        if (sends_left == 0 || !serial_posix_host.send(byte)) return false;
        if (sends_left > 0) --sends_left;
        stamped.push_back({byte, timer_ticks()});
        return true;
    },
};

class Dialler : public CardScreens {
protected:
    void SetUp() override {
        // The base comes first: it makes the temporary directory current, which config() relies
        // on, and starts the toolkit that window_open needs.
        CardScreens::SetUp();
        ASSERT_TRUE(modem_sim_start(sim));
        sim.lines = SERIAL_LINE_DSR | SERIAL_LINE_CTS;
        sim_now = &sim;
        stamped.clear();
        sends_left = -1;
        // sim_now has to be set before this, because sim_host reads the modem lines through it.
        serial_host = &sim_host;
        timer_tick_us = 0;
        setenv("RUFELI_COM", sim.slave_path.c_str(), 1);
        // Settings left in the environment of whoever runs the tests must not change the port, the
        // dial method or the tick.
        unsetenv("RS232C");
        unsetenv("RUFELI_DIAL");
        unsetenv("RUFELI_TICK_US");
        w = window_open(16, 12, 75, 20, 8, 16, 20, 1);
        window_set_colors(w, 0, 7);
    }
    void TearDown() override {
        window_close(w);
        // The real host goes back before the simulator stops and sim_now becomes null. The base
        // runs last, since it stops the toolkit the window belongs to and removes the directory.
        serial_host = &serial_posix_host;
        timer_tick_us = TIMER_TICK_US;
        serial_wait_ms = SERIAL_WAIT_MS;
        modem_sim_stop(sim);
        sim_now = nullptr;
        unsetenv("RUFELI_COM");
        unsetenv("RUFELI_DIAL");
        CardScreens::TearDown();
    }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before the dial reads it.
    static void config(const std::string& text) { std::ofstream("rufeli.cfg") << text; }
    // Each empty step uses up one poll without giving input, which moves the steps queued after it
    // to a later look at the keyboard.
    void idle(int polls) {
        for (int i = 0; i < polls; ++i) check([] {});
    }
    void expect_on_screen(const char8_t* text) {
        check([text] { EXPECT_NE(text_dump().find(U8(text)), std::string::npos) << U8(text); });
    }
    static std::string sent() {
        std::string text;
        for (const Stamped& s : stamped) text += char(s.byte);
        return text;
    }
    // What crossed the pty, once it all arrived.
    std::string crossed(size_t bytes) {
        // The pty delivers in real time, unlike the stepped clock, so this waits up to about two
        // seconds. If fewer bytes come, the caller's comparison fails on what did arrive.
        for (int i = 0; i < 2000 && modem_sim_received(sim).size() < bytes; ++i) usleep(1000);
        return modem_sim_text(sim);
    }
    static void expect_closed() {
        EXPECT_FALSE(serial_port.open);
        EXPECT_EQ(timer_set(1, 1), 1);  // the tick timer is gone too
    }

    ModemSim sim;
    Window* w = nullptr;
};

// Each character is followed by 100-110 ms, each CR by 500-510 ms.
TEST_F(Dialler, InitAndDialCommandsWithTheirPauses) {
    config("[MODEM]\n# reset first\nATZ\nATDT\nATH1\n");
    sim.lines = SERIAL_LINE_DSR | SERIAL_LINE_DCD;
    idle(1);
    check([this] {
        const std::string dump = text_dump();
        EXPECT_NE(dump.find(U8(u8"代表番号へ電話します")), std::string::npos);
        EXPECT_NE(dump.find(U8(u8"モデムの初期化中")), std::string::npos);
        EXPECT_NE(dump.find(U8(u8"DSR ● CTS    DCD ●")), std::string::npos);
        EXPECT_NE(dump.find("ATZ"), std::string::npos);
        EXPECT_EQ(sent(), "ATZ\r");  // the init line went out before this look at the input
    });
    EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "0123-45-6789"), 1);
    // The number goes between the second command line and ";H0". The third line, ATH1, is not
    // sent, and neither is the "#" line.
    const std::string expected = "ATZ\rATDT0123-45-6789;H0\r";
    EXPECT_EQ(sent(), expected);
    ASSERT_EQ(stamped.size(), expected.size());
    for (size_t i = 1; i < stamped.size(); ++i) {
        // A tick is 10 ms, so a gap of 10 or 11 ticks passes after a character and 50 or 51 after
        // a CR.
        const uint32_t ms = (stamped[i].tick - stamped[i - 1].tick) * 10;
        const uint32_t low = stamped[i - 1].byte == '\r' ? 500 : 100;
        EXPECT_GE(ms, low) << "after byte " << i - 1;
        EXPECT_LE(ms, low + 10) << "after byte " << i - 1;
    }
    EXPECT_EQ(timer_ticks(), stamped.back().tick + 51 + 1001);  // CR pause, then ten seconds
    EXPECT_EQ(crossed(expected.size()), expected);
    expect_closed();
    EXPECT_EQ(window_stack, w);
}

TEST_F(Dialler, OneCommandLineOnlyDialsNothing) {
    // The empty line keeps ATDT from being taken as the dial command, so only the init line goes
    // out, yet the result is still 1.
    config("[MODEM]\nATE0\n\nATDT\n");
    idle(2);
    EXPECT_EQ(dial_number(w, CF_FAX, "03-1111"), 1);
    EXPECT_EQ(sent(), "ATE0\r");
    EXPECT_EQ(timer_ticks(), stamped.back().tick + 51 + 1001);  // the end wait still follows

    stamped.clear();
    config("[部署]\nATZ\n");  // no section: straight to the end
    idle(2);
    EXPECT_EQ(dial_number(w, CF_TEL_PAGER, "1"), 1);
    EXPECT_EQ(sent(), "");
    // The tick count starts again with each dial: the first call ended beyond 1001, and this one,
    // with nothing to send, ends at exactly that.
    EXPECT_EQ(timer_ticks(), 1001u);
    expect_closed();
}

TEST_F(Dialler, EscBetweenInitAndDialSendsReset) {
    // An init line other than ATZ lets the test tell the reset from the init command in what was
    // sent.
    config("[MODEM]\nAT&F\nATDT\n");
    idle(1);
    key(HK_ESC);
    EXPECT_EQ(dial_number(w, CF_TEL_PERSONAL, "0123"), 1);
    EXPECT_EQ(sent(), "AT&F\rATZ\r");
    EXPECT_EQ(crossed(9), "AT&F\rATZ\r");
    expect_closed();

    stamped.clear();
    key(HK_F10);  // at once: only the reset
    EXPECT_EQ(dial_number(w, CF_TEL_OTHER, "0123"), 1);
    EXPECT_EQ(sent(), "ATZ\r");
}

TEST_F(Dialler, DsrOffAsksUntilTheModemIsThereOrTheUserGivesUp) {
    config("[MODEM]\nATZ\nATDT\n");
    sim.lines = 0;
    expect_on_screen(u8"モデムが接続されていません。");
    expect_on_screen(u8"再試行");
    expect_on_screen(u8"中  止");
    check([this] { EXPECT_NE(text_dump().find(U8(u8"DSR    CTS    DCD   ")), std::string::npos); });
    key(HK_RETURN);  // 再試行
    expect_on_screen(u8"モデムが接続されていません。");
    // Runs while the dialog is still up, so the retry that follows is the first to find DSR on.
    check([this] { sim.lines = SERIAL_LINE_DSR; });
    key(HK_RETURN);
    idle(2);
    EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "12"), 1);
    EXPECT_EQ(sent(), "ATZ\rATDT12;H0\r");

    stamped.clear();
    sim.lines = 0;
    key(HK_RIGHT);
    key(HK_RETURN);  // 中止
    EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "12"), 0);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(serial_port.open);
    EXPECT_EQ(window_stack, w);
}

TEST_F(Dialler, PortThatCannotBeUsed) {
    config("[MODEM]\nATZ\nATDT\n");
    // The first path does not exist. The second opens but is not a terminal, so it cannot take a
    // serial format. Both end in the same message and result 0.
    for (const char* device : {"/nonexistent/ttyS9", "/dev/null"}) {
        setenv("RUFELI_COM", device, 1);
        expect_on_screen(u8"シリアルポートが使用できません。");
        key(HK_RETURN);
        EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "12"), 0) << device;
        EXPECT_EQ(window_stack, w);
    }
    // A device that stops taking bytes ends the dial the same way.
    setenv("RUFELI_COM", sim.slave_path.c_str(), 1);
    serial_wait_ms = 20;
    // "A" and "T" are taken and "Z" is refused, so the dial fails inside the init command, with
    // the port already open.
    sends_left = 2;
    idle(1);
    expect_on_screen(u8"シリアルポートが使用できません。");
    key(HK_RETURN);
    EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "12"), 0);
    EXPECT_EQ(sent(), "AT");
    expect_closed();
    EXPECT_EQ(window_stack, w);
}

TEST_F(Dialler, FieldsThatCannotBeDialled) {
    for (int field : {int(CF_TEL_CAR), int(CF_NAME), -1, 99}) {
        EXPECT_EQ(dial_number(w, field, "12"), 0) << field;
        EXPECT_EQ(window_stack, w);
    }
    EXPECT_EQ(sent(), "");
}

TEST_F(Dialler, ModemLinesOfTheConfigurationFile) {
    char line[MODEM_LINE_SIZE];
    EXPECT_EQ(read_modem_line(0, line), 0);  // no file
    config("[MODEM] \nX\n[MODEM]\n#c\n#d\nATZ\n#e\n" + std::string(130, 'A') + "\n[x]\nATDT\n");
    ASSERT_EQ(read_modem_line(0, line), 1);
    EXPECT_STREQ(line, "ATZ");
    ASSERT_EQ(read_modem_line(1, line), 1);
    EXPECT_EQ(std::string(line), std::string(127, 'A'));  // a long line is read in pieces
    ASSERT_EQ(read_modem_line(2, line), 1);
    EXPECT_STREQ(line, "AAA");
    EXPECT_EQ(read_modem_line(3, line), 0);  // "[" ends the section
}

// The desktop's tel: handler in place of the modem.
TEST_F(Dialler, TelLinksGoToXdgOpen) {
    setenv("RUFELI_DIAL", "tel", 1);
    const std::string bin = (dir / "bin").string();
    mkdir(bin.c_str(), 0700);
    const std::string saved_path = getenv("PATH");
    setenv("PATH", ("relative:" + bin + ":" + saved_path).c_str(), 1);
    // Writes a script that appends each argument and a "|" to a log, then exits with the given
    // status. A link split into two arguments would show as two entries.
    const auto stand_in = [&](int status) {
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" >>\"" << (dir / "opened").string()
                                         << "\"\nexit " << status << "\n";
        chmod((bin + "/xdg-open").c_str(), 0700);
    };
    const auto opened = [&] {
        std::ifstream in(dir / "opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    stand_in(0);
    EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "03(1234)5678"), 1);
    EXPECT_EQ(opened(), "tel:03(1234)5678|");
    EXPECT_FALSE(serial_port.open);
    EXPECT_TRUE(modem_sim_received(sim).empty());

    expect_on_screen(u8"この番号では電話をかけられません。");
    key(HK_RETURN);
    // The space and the semicolon make this number unacceptable, and "--" below has no digit at
    // all. The log staying as it was shows that the script was not started for either.
    EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "03 1234;id"), 0);
    expect_on_screen(u8"この番号では電話をかけられません。");
    key(HK_RETURN);
    EXPECT_EQ(dial_number(w, CF_TEL_MAIN, "--"), 0);
    EXPECT_EQ(opened(), "tel:03(1234)5678|");

    // Here the script does run and logs its link, but its non-zero exit status turns the result
    // into 0 and brings up the other message.
    stand_in(3);  // no handler for tel: links
    expect_on_screen(u8"電話をかけるアプリケーションがありません。");
    key(HK_RETURN);
    EXPECT_EQ(dial_number(w, CF_FAX, "0120-000"), 0);
    EXPECT_EQ(opened(), "tel:03(1234)5678|tel:0120-000|");
    EXPECT_EQ(window_stack, w);
    setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
