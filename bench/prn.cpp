// The printer stream of a personal address book (type 0) of 50,000 cards,
// 3,847 pages: the time to build the stream, the time to lay it out, and
// the time to render it as PDF, with the PDF's size and pages per second.
// The stream is made here in the shape the report sends: title, ruled
// heading, thirteen ruled card blocks a page, bottom border, form feed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "output/prn_layout.h"
#include "output/prn_render.h"

namespace {

constexpr int CARDS = 50000;
constexpr int PER_PAGE = 13;

struct Stream {
    std::vector<uint8_t> bytes;
    void text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void tab(int col) {
        char b[16];
        std::snprintf(b, sizeof b, "\x1b(%03d.", col);
        text(b);
    }
    void field(int col, const std::string& s, bool last) {
        tab(col);
        text("\t" + s + (last ? "\r\n" : "\n"));
    }
    // Left end, fill runs of 9, 25 and 11 with two junctions, right end.
    void rule(const char* left, const char* fill, const char* junction, const char* right, const char* ends) {
        std::string s = left;
        for (int run : {9, 25, 11}) {
            for (int i = 0; i < run; ++i) s += fill;
            s += run == 11 ? right : junction;
        }
        text(s + ends);
    }
};

std::vector<uint8_t> build_stream() {
    Stream s;
    s.text(
        "\x1b"
        "c1\x1b>\x1bT17\x1bL005");
    for (int card = 0; card < CARDS; ++card) {
        const int on_page = card % PER_PAGE;
        if (on_page == 0) {
            char title[128];
            std::snprintf(title, sizeof title,
                          "\t【　個人別　住所録　】   2026年12月20日現在    page.%5d\r\n",
                          card / PER_PAGE + 1);
            s.tab(25);
            s.text(title);
            s.rule("\x86\xb1", "\x86\xa3", "\x86\xd1", "\x86\xb5", "\r\n");
            s.rule("\x86\xa5", "\x81\x40", "\x86\xa4", "\x86\xa5", "\r");
            s.field(2, "氏　　名", false);
            s.field(17, "会　社　名　　　　住　所", false);
            s.field(56, "代表電話［内線］ FAX", true);
        }
        if (on_page == 0)
            s.rule("\x86\xc5", "\x86\xa3", "\x86\xe1", "\x86\xcd", "\r\n");
        else
            s.rule("\x86\xc2", "\x86\xa2", "\x86\xde", "\x86\xca", "\r\n");
        const std::string n = std::to_string(card);
        const char* bars[] = {"\x86\xa5", "\x81\x40", "\x86\xa4", "\x86\xa5", "\r"};
        s.rule(bars[0], bars[1], bars[2], bars[3], bars[4]);
        s.field(2, "ｶﾅ" + n, false);
        s.field(17, "株式会社" + std::to_string(card % 997), false);
        s.field(56, "03-" + std::to_string(1000000 + card), true);
        s.rule(bars[0], bars[1], bars[2], bars[3], bars[4]);
        s.field(2, "名前" + n, false);
        s.field(17, " ", false);
        s.field(56, "[               ]", true);
        s.rule(bars[0], bars[1], bars[2], bars[3], bars[4]);
        s.field(17, "東京都" + std::to_string(card % 113) + "区", false);
        s.field(56, " ", true);
        s.rule(bars[0], bars[1], bars[2], bars[3], bars[4]);
        s.field(17, " ", false);
        s.field(56, "〒 ", true);
        if (on_page == PER_PAGE - 1 || card == CARDS - 1)
            s.rule("\x86\xb9", "\x86\xa3", "\x86\xd9", "\x86\xbd", "\r\x0c");
    }
    s.text(
        "\x1b"
        "c1");
    return std::move(s.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : ".";
    std::vector<uint8_t> stream;
    const double build = best_ms(3, [&] { stream = build_stream(); });
    size_t pages = 0;
    const double layout = best_ms(3, [&] { pages = prn_layout_read(stream).pages.size(); });
    const std::string pdf = std::string(dir) + "/bench.pdf";
    int rendered = 0;
    const double render = best_ms(1, [&] {
        const int fd = ::open(pdf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        rendered = prn_render_pdf(stream, fd, {});
        ::close(fd);
    });
    struct stat st {};
    ::stat(pdf.c_str(), &st);
    ::unlink(pdf.c_str());
    std::printf("%-44s %10.3f ms  (%zu bytes)\n", "type-0 stream of 50000 cards built", build, stream.size());
    std::printf("%-44s %10.3f ms  (%zu pages)\n", "stream laid out as pages", layout, pages);
    std::printf("%-44s %10.3f ms  (%d pages, %.0f pages/s, %lld bytes)\n", "stream rendered as PDF (A4)",
                render, rendered, rendered / (render / 1000.0), static_cast<long long>(st.st_size));
    return rendered == 3847 ? 0 : 1;
}
