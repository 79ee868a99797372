// The configuration file reader: locating the file, sections, list entries,
// line ends and the bounded field splitter.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/config.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Exercises the configuration reader against real files in a scratch folder, and the field
// splitter on plain strings. SetUp points RUFELI_CFG at the folder, write_config replaces
// rufeli.cfg there, and the reader then finds it through the variable, either through read_list or
// through open_config and line-by-line reads. A test that changes the variable must do so before
// the read it is meant to affect. The ConfigField tests at the end need neither file nor variable,
// so they do without the fixture.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        setenv("RUFELI_CFG", dir.c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable must not outlive the test.
    void TearDown() override {
        unsetenv("RUFELI_CFG");
    }
    void write_config(const std::string& text) {
        // Binary mode writes CR and LF bytes as given. The temporary stream closes at the end of
        // the statement, so the text is in the file before the reader opens it.
        std::ofstream(dir / "rufeli.cfg", std::ios::binary) << text;
    }
    int read_list(int kind, ConfigSlots& slots, int width) {
        // Emptied first, so entries left from an earlier read cannot satisfy a later check.
        slots = {};
        return read_list_section(kind, slots, width);
    }
    ScratchDir scratch;
    fs::path dir;
};

std::string slot_text(const ConfigSlots& slots, int i) { return slots[static_cast<size_t>(i)].data(); }

}  // namespace

TEST_F(ConfigTest, DirectoryWithOrWithoutTrailingSlashNamesTheSameFile) {
    char a[CONFIG_PATH_SIZE], b[CONFIG_PATH_SIZE];
    setenv("RUFELI_CFG", dir.c_str(), 1);
    ASSERT_TRUE(config_path(a, sizeof a));
    setenv("RUFELI_CFG", (dir.string() + "/").c_str(), 1);
    ASSERT_TRUE(config_path(b, sizeof b));
    EXPECT_STREQ(a, b);
    // Pins the joined path itself, since two equally wrong paths would pass the comparison above.
    EXPECT_EQ(std::string(a), (dir / "rufeli.cfg").string());

    // The variable still has its trailing slash here, so this read opens the file through that
    // form.
    write_config("[部署]\n営業部\n");
    ConfigSlots slots;
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 1);
    EXPECT_EQ(slot_text(slots, 0), "営業部");
}

TEST_F(ConfigTest, UnsetVariableMeansTheCurrentDirectory) {
    unsetenv("RUFELI_CFG");
    char path[CONFIG_PATH_SIZE];
    ASSERT_TRUE(config_path(path, sizeof path));
    EXPECT_STREQ(path, "rufeli.cfg");

    write_config("[役職]\n課長\n");
    fs::path old = fs::current_path();
    // The file lies in the scratch folder, so the bare name resolves only while that is the
    // working directory; the old one is restored right after the read.
    fs::current_path(dir);
    ConfigSlots slots;
    int n = read_list(CFG_POSITION, slots, 20);
    fs::current_path(old);
    EXPECT_EQ(n, 1);
}

TEST_F(ConfigTest, PathTooLongForItsBufferIsRefused) {
    // 116 bytes of directory still fit: 116 + "/" + "rufeli.cfg" = 127.
    std::string fits(116, 'd');
    setenv("RUFELI_CFG", fits.c_str(), 1);
    // The 16 spare bytes give the overflow check below a byte to look at just past the size passed
    // in.
    char path[CONFIG_PATH_SIZE + 16];
    std::memset(path, 'x', sizeof path);
    EXPECT_TRUE(config_path(path, CONFIG_PATH_SIZE));
    EXPECT_EQ(std::strlen(path), 127u);

    // One byte more makes 117 + 1 + 10 = 128 characters, which leaves no room for the NUL.
    std::string too_long(117, 'd');
    setenv("RUFELI_CFG", too_long.c_str(), 1);
    std::memset(path, 'x', sizeof path);
    EXPECT_FALSE(config_path(path, CONFIG_PATH_SIZE));
    EXPECT_EQ(path[CONFIG_PATH_SIZE], 'x');  // nothing written past the buffer
    EXPECT_EQ(open_config(), nullptr);

    std::string huge(5000, 'd');
    setenv("RUFELI_CFG", huge.c_str(), 1);
    EXPECT_EQ(open_config(), nullptr);
}

TEST_F(ConfigTest, MissingFileOrSectionGivesNothing) {
    ConfigSlots slots;
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 0);
    // Now the file exists but holds only another section.
    write_config("[役職]\n課長\n");
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 0);
    EXPECT_EQ(slot_text(slots, 0), "");
}

TEST_F(ConfigTest, HeaderMustMatchExactly) {
    // Each header differs from the right one in a single way: a blank before, after or inside, a
    // bracket or both missing, or text behind it.
    for (const char* header : {" [部署]", "[部署] ", "[ 部署]", "[部署", "部署", "[部署]x"}) {
        write_config(std::string(header) + "\n営業部\n");
        ConfigSlots slots;
        EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 0) << header;
    }
    // The empty line ends the list above it but not the search for a header.
    write_config("# 設定\n[職種]\n製造\n\n[部署]\n総務部\n");
    ConfigSlots slots;
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 1);
    EXPECT_EQ(slot_text(slots, 0), "総務部");
}

TEST_F(ConfigTest, ListSectionEndsAtEmptyLineOrNextHeaderAndSkipsComments) {
    ConfigSlots slots;
    // The comment takes no slot, and the entry after the empty line is not read.
    write_config("[部署]\n# コメント\n営業部\n\n総務部\n");
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 1);
    EXPECT_EQ(slot_text(slots, 0), "営業部");

    write_config("[部署]\n営業部\n[役職]\n課長\n");
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 1);

    // An empty line directly below the header makes the list empty.
    write_config("[部署]\n\n営業部\n");
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 0);
}

TEST_F(ConfigTest, CrLfFileReadsLikeLfFile) {
    ConfigSlots lf, crlf;
    write_config("[職種]\n製造\n # 空白で始まる\n販売\n\n");
    int n_lf = read_list(CFG_OCCUPATION, lf, 18);
    write_config("[職種]\r\n製造\r\n # 空白で始まる\r\n販売\r\n\r\n");
    int n_crlf = read_list(CFG_OCCUPATION, crlf, 18);
    // The indented "#" line counts as an entry, because only a "#" in the first column starts a
    // comment.
    EXPECT_EQ(n_lf, 3);
    EXPECT_EQ(n_crlf, n_lf);
    // Compares the slots whole, so a CR left on any entry would show.
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(slot_text(crlf, 1), " # 空白で始まる");  // entries are taken whole
}

TEST_F(ConfigTest, AtMostFifteenEntriesEachCutToTheFieldWidth) {
    std::string text = "[部署]\n";
    for (int i = 1; i <= 20; ++i) text += "dept" + std::to_string(i) + "-long-name-here\n";
    write_config(text);
    ConfigSlots slots;
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 15);
    EXPECT_EQ(slot_text(slots, 0), "dept1-long");
    EXPECT_EQ(slot_text(slots, 14), "dept15-lon");
    // The longest cut entry fills bytes 0 to 9, so the NUL has to be at index 10.
    for (const auto& slot : slots) EXPECT_EQ(slot[10], '\0');

    // A width beyond the slot is held to 20 bytes plus the NUL.
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 500), 15);
    // This entry is exactly 20 bytes long, so it comes through uncut.
    EXPECT_EQ(slot_text(slots, 0), "dept1-long-name-here");
    EXPECT_EQ(slots[0][20], '\0');

    // The cut never splits a double-byte character.
    write_config("[部署]\n営業第一部販売課\na営業第一部\nｱｲｳｴｵｶｷｸｹｺｻ\n");
    EXPECT_EQ(read_list(CFG_DEPARTMENT, slots, 10), 3);
    // Five characters of two bytes each fill the 10 bytes exactly.
    EXPECT_EQ(slot_text(slots, 0), "営業第一部");
    // 1 + 4 * 2 = 9 bytes; the next character would need bytes 10 and 11, so it is left out whole.
    EXPECT_EQ(slot_text(slots, 1), "a営業第一");
    // Halfwidth kana take one byte each, so ten of them fit.
    EXPECT_EQ(slot_text(slots, 2), "ｱｲｳｴｵｶｷｸｹｺ");
}

TEST_F(ConfigTest, FindSectionOnAnOpenFile) {
    write_config("[MODEM]\nATZ\n[タック]\n\n1,2,3\n");
    ConfigFile f = open_config();
    ASSERT_TRUE(f);
    // A match leaves the file just behind the header, so the next line read is the empty one below
    // it.
    EXPECT_EQ(find_section(f.get(), CFG_TACK), 1);
    char line[CONFIG_LINE_LIMIT + 1];
    ASSERT_TRUE(config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT));
    EXPECT_STREQ(line, "\n");
    ASSERT_TRUE(config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT));
    // Returns 1 when it removed a line end and 0 when there was none, as the second call shows.
    EXPECT_EQ(strip_newline(line), 1);
    EXPECT_STREQ(line, "1,2,3");
    EXPECT_EQ(strip_newline(line), 0);
    EXPECT_EQ(find_section(f.get(), CFG_MODEM), 0);  // already past it
    // Back at the start, so the zeros below come from the section numbers and not from the file
    // position.
    rewind(f.get());
    EXPECT_EQ(find_section(f.get(), 0), 0);
    EXPECT_EQ(find_section(f.get(), 6), 0);
}

TEST_F(ConfigTest, LongPhysicalLineComesBackInPieces) {
    write_config(std::string(300, 'a') + "\r\n");
    ConfigFile f = open_config();
    ASSERT_TRUE(f);
    char line[CONFIG_LINE_LIMIT + 1];
    ASSERT_TRUE(config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT));
    // No line end in the first piece tells the caller that the line goes on.
    EXPECT_EQ(strip_newline(line), 0);
    EXPECT_EQ(std::strlen(line), CONFIG_LINE_LIMIT);
    ASSERT_TRUE(config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT));
    EXPECT_EQ(strip_newline(line), 1);
    // 300 - 255 = 45 characters remain, and the CR is gone along with the LF.
    EXPECT_EQ(std::string(line), std::string(45, 'a'));
    EXPECT_FALSE(config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT));
}

TEST(ConfigField, FieldsAreRunsBetweenSeparators) {
    struct Case {
        const char* line;
        int n;
        int ok;
        const char* field;
    };
    // Fields count from 1 and empty runs are not counted, so in ",,10,,,20," field 2 is "20".
    // Blanks stay part of a field when the separator is a comma.
    const Case cases[] = {
        {"10,20,30", 1, 1, "10"}, {"10,20,30", 3, 1, "30"},
        {"10,20,30", 4, 0, ""},   {",,10,,,20,", 2, 1, "20"},
        {"10,20", 0, 0, ""},      {"10,20", -1, 0, ""},
        {"", 1, 0, ""},           {",,,", 1, 0, ""},
        {" 7 ,8", 1, 1, " 7 "},
    };
    for (const Case& c : cases) {
        char dest[32] = "";
        EXPECT_EQ(config_field(dest, sizeof dest, c.line, ",", c.n), c.ok) << c.line << " " << c.n;
        if (c.ok) { EXPECT_STREQ(dest, c.field) << c.line << " " << c.n; }
    }
    char dest[8];
    // Each character of the separator string separates by itself: the blank and the tab both end a
    // field here.
    EXPECT_EQ(config_field(dest, sizeof dest, "a b\tc", " \t", 3), 1);
    EXPECT_STREQ(dest, "c");
}

TEST(ConfigField, LongLinesAndFieldsAreCutNeverOverflowing) {
    // Only the first 127 bytes count: a field starting beyond them is missing,
    // one crossing the limit is cut there.
    std::string line = std::string(120, 'a') + "," + std::string(20, 'b') + "," + "c";
    char dest[256];
    EXPECT_EQ(config_field(dest, sizeof dest, line.c_str(), ",", 2), 1);
    // 120 bytes of "a" and the comma use 121 of the 127, which leaves 6 for "b".
    EXPECT_EQ(std::string(dest), std::string(6, 'b'));
    // The "c" starts at offset 142, beyond the limit.
    EXPECT_EQ(config_field(dest, sizeof dest, line.c_str(), ",", 3), 0);

    char small[5];
    std::memset(small, 'x', sizeof small);
    // The size passed in includes the NUL, so 4 leaves three characters; the fifth byte is a guard
    // that must stay untouched.
    EXPECT_EQ(config_field(small, 4, line.c_str(), ",", 1), 1);
    EXPECT_STREQ(small, "aaa");
    EXPECT_EQ(small[4], 'x');
}
