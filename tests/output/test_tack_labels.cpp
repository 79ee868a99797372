// Tack labels: the settings line of "[タック]" and whole label streams
// compared byte for byte with streams put together from the label rules.
#include <string>

#include "output/print_job.h"
#include "output/printer.h"
#include "output/tack_labels.h"
#include "tests/output/print_fixture.h"

namespace {

struct Geometry {
    int top = 5, left = 10, right = 60, before = 1, after = 3;
    const char* honorific = "様";
};

std::string feeds(int n) { return std::string(size_t(n > 0 ? n : 0), '\n'); }

// The five address rows and the name row of the cards numbered l and r
// (r = 0: the left label alone). Cards hold a reading and a name only.
std::string label_row(const Geometry& g, int l, int r) {
    std::string out = feeds(g.before);
    for (int row = 0; row < 5; ++row) {  // postcode, two addresses, two companies: empty
        out += tab(g.left) + "\t \n";
        out += r == 0 ? std::string("\r\n") : tab(g.right) + "\t \r\n";
    }
    out += "\n";
    out += tab(g.left) + "\t名" + std::to_string(l) + "  " + g.honorific + "\n";
    out += r == 0 ? std::string("\r\n")
                  : tab(g.right) + "\t名" + std::to_string(r) + "  " + g.honorific + "\r\n";
    return out + feeds(g.after);
}

std::string first_top(const Geometry& g) {
    std::string out = "\x1B]";
    for (int i = 0; i < g.top; ++i) out += " \r\n";
    return out;
}

}  // namespace

class TackLabels : public PrintTest {};

TEST_F(TackLabels, OneCardPrintsItsLabelAlone) {
    add_numbered(1);
    const Geometry g;
    EXPECT_EQ(job_stream(3), JOB_START + first_top(g) + label_row(g, 1, 0) + "\f" + JOB_END);
}

TEST_F(TackLabels, TwelveCardsFillAPageAndOpenAnother) {
    add_numbered(12);
    const Geometry g;
    std::string labels = first_top(g);
    for (int pair = 0; pair < 6; ++pair) labels += label_row(g, 2 * pair + 1, 2 * pair + 2);
    labels += "\f\n\n\n\n\n\f";
    EXPECT_EQ(job_stream(3), JOB_START + labels + JOB_END);
}

TEST_F(TackLabels, SettingsLineSetsTheGeometry) {
    write_config("# labels\n[タック]\n3,12,62,0,2,1,8\n");
    add_numbered(19);
    Geometry g;
    g.top = 3, g.left = 12, g.right = 62, g.before = 0, g.after = 2, g.honorific = "殿";
    std::string labels = first_top(g);
    for (int pair = 0; pair < 8; ++pair) labels += label_row(g, 2 * pair + 1, 2 * pair + 2);
    labels += "\f\n\n\n";  // later pages are topped with bare line feeds
    labels += label_row(g, 17, 18) + label_row(g, 19, 0) + "\f";
    EXPECT_EQ(job_stream(3), JOB_START + labels + JOB_END);
}

TEST_F(TackLabels, NegativeColumnAndEscape) {
    write_config("[タック]\n0,-5,40\n");
    add_numbered(6);
    escape_before_card(4);  // the third card is held as a left label and dropped
    Geometry g;
    g.top = 0, g.left = -5, g.right = 40;
    const std::string got = job_stream(3);
    EXPECT_EQ(got, JOB_START + first_top(g) + label_row(g, 1, 2) + "\f" + JOB_END);
    EXPECT_NE(got.find("\x1B\x28\x2D\x30\x35\x2E"), std::string::npos);
}

TEST_F(TackLabels, NoVisibleCard) {
    EXPECT_EQ(job_stream(3), JOB_START + first_top(Geometry{}) + "\f" + JOB_END);
}

TEST_F(TackLabels, ReadingTheSettings) {
    struct Case {
        const char* config;  // nullptr: no file
        int result;
        LabelSettings s;
    };
    const LabelSettings d;
    const Case cases[] = {
        {nullptr, 1, d},
        {"[部署]\n総務\n", 1, d},
        {"[タック]\n3,12,62,0,2,1,8\n", 0, {3, 12, 62, 0, 2, 1, 8}},
        {"[タック]\n3,12,62,0,2,1,8,7,7\n", 1, {3, 12, 62, 0, 2, 1, 8}},
        {"[タック]\n5,,10,60\n", 0, {5, 10, 60, 1, 3, 0, 6}},
        {"[タック]\n,7\n", 0, {7, 10, 60, 1, 3, 0, 6}},
        // Comments and empty lines before the settings line are skipped;
        // a new section before it leaves the defaults.
        {"[タック]\r\n# top,left\r\n\r\n 4,\t-8 ,x,+2\r\n", 0, {4, -8, 0, 2, 3, 0, 6}},
        {"[タック]\n# only a comment\n[MODEM]\n1,2,3\n", 1, d},
        {"[タック]\n", 1, d},
        // Honorific 1 only selects 殿; rows per page only when positive.
        {"[タック]\n1,1,1,1,1,2,0\n", 0, {1, 1, 1, 1, 1, 0, 6}},
        {"[タック]\n1,1,1,1,1,1,-3\n", 0, {1, 1, 1, 1, 1, 1, 6}},
        {"[タック]\n99999,-99999\n", 0, {32767, -32768, 60, 1, 3, 0, 6}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "rufeli.cfg");
        if (c.config != nullptr) write_config(c.config);
        LabelSettings s;
        s.top_lines = 77;
        EXPECT_EQ(read_label_settings(s), c.result) << (c.config ? c.config : "(no file)");
        EXPECT_EQ(s.top_lines, c.s.top_lines);
        EXPECT_EQ(s.left_col, c.s.left_col);
        EXPECT_EQ(s.right_col, c.s.right_col);
        EXPECT_EQ(s.lines_before, c.s.lines_before);
        EXPECT_EQ(s.lines_after, c.s.lines_after);
        EXPECT_EQ(s.honorific, c.s.honorific);
        EXPECT_EQ(s.pairs_per_page, c.s.pairs_per_page);
    }
}

TEST(TackLabelPair, FieldsCutToTheirWidths) {
    CardRecord l, r;
    record_clear(l);
    record_clear(r);
    card_field_set(l, CF_POSTCODE, "100001");
    card_field_set(l, CF_ADDRESS1, "東京都千代田区丸の内一丁目二番三号");  // 34 bytes
    card_field_set(l, CF_COMPANY1, "株式会社");
    card_field_set(r, CF_ADDRESS2, "大阪府");
    card_field_set(r, CF_NAME, "名前の長いひとりの人物");  // 22 bytes
    LabelSettings s;
    s.lines_before = 0;
    s.lines_after = 0;
    std::vector<uint8_t> bytes;
    print_label_pair(prn_sink_into(bytes), false, l, r, s);
    const std::string expected = tab(10) + "\t100001\n" + tab(60) + "\t \r\n" + tab(10) +
        "\t東京都千代田区丸の内一丁目二番\n" + tab(60) + "\t \r\n" + tab(10) + "\t \n" + tab(60) +
        "\t大阪府\r\n" + tab(10) + "\t株式会社\n" + tab(60) + "\t \r\n" + tab(10) + "\t \n" + tab(60) +
        "\t \r\n" + "\n" + tab(10) + "\t   様\n" + tab(60) + "\t名前の長いひとりの人  様\r\n";
    EXPECT_EQ(bytes_of(bytes), expected);
}

// The label's 30 bytes of an address or a company end on a character
// boundary: a character they would split is left out and a space takes its
// place, so no lone lead byte reaches the printer before the line end.
TEST_F(TackLabels, CutsEndOnACharacterBoundary) {
    const std::string address = "a東京都千代田区丸の内一丁目二番三号";  // 35 bytes
    const std::string company = "株式会社山田商事東京本社";              // 24 bytes: not cut
    add({{CF_KANA, "か"}, {CF_ADDRESS1, address.c_str()}, {CF_COMPANY1, company.c_str()}});
    const std::string got = job_stream(3);
    EXPECT_NE(got.find("\t" + address.substr(0, 29) + " \n"), std::string::npos);
    EXPECT_NE(got.find("\t" + company + "\n"), std::string::npos);
}
