// The personal address book (type 0) of 50,000 cards, 3,847 pages: the time
// to build its printer stream from the card file (the print job's own code,
// in memory), to lay the stream out as pages, and to render it as PDF, with
// the stream's and the PDF's sizes and the pages per second. Runs
// in a temporary directory; prints one line per measurement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "bench/timing.h"
#include "cards/card_record.h"
#include "engine/engine.h"
#include "output/print_job.h"
#include "output/prn_layout.h"
#include "output/prn_render.h"

namespace {

constexpr int32_t CARDS = 50000;
constexpr int EXPECTED_PAGES = (CARDS + 12) / 13;

void report(const char* what, double ms, const std::string& detail) {
    std::printf("%-44s %10.3f ms  (%s)\n", what, ms, detail.c_str());
}

// Every field a personal address book prints, filled.
void fill_cards() {
    card_table = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
    for (int32_t i = 0; i < CARDS; ++i) {
        CardRecord card;
        record_clear(card);
        const int32_t k = (i * 7919) % CARDS;
        const std::string n = std::to_string(k);
        card_field_set(card, CF_KANA, ("ﾔﾏﾀﾞ ﾀﾛｳ" + n).c_str());
        card_field_set(card, CF_NAME, ("山田　太郎" + n).c_str());
        card_field_set(card, CF_COMPANY1, ("株式会社オルネカ商事" + std::to_string(k % 997)).c_str());
        card_field_set(card, CF_COMPANY2, "第二営業部");
        card_field_set(card, CF_TEL_MAIN, ("03-" + std::to_string(1000000 + k)).c_str());
        if (k % 3 == 0) card_field_set(card, CF_TEL_CAR, "123");
        card_field_set(card, CF_ADDRESS1,
                       ("東京都千代田区丸の内" + std::to_string(k % 113) + "丁目").c_str());
        card_field_set(card, CF_ADDRESS2, "丸の内ビル１２階");
        card_field_set(card, CF_FAX, "03-1234-9999");
        card_field_set(card, CF_POSTCODE, "100-0005");
        tbl_append(card_table, card_bytes(card));
    }
    tbl_flush(card_table);
    const CardIndex& by_name = card_indexes[ORDER_NAME];
    order_index[ORDER_NAME] = uint16_t(tbl_create_index(card_table, by_name.file, by_name.key, 0));
    current_order = order_index[ORDER_NAME];
    tbl_set_order(card_table, current_order);
}

}  // namespace

// argv[1]: the folder to work in (default: the temporary folder).
int main(int argc, char** argv) {
    const std::filesystem::path parent =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    std::string templ = (parent / "orneka-bench-prn-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return 1;
    const std::filesystem::path dir = templ;
    std::filesystem::current_path(dir);
    fill_cards();

    std::vector<uint8_t> stream;
    const double build = best_ms(3, [&] { stream = prn_job_bytes(card_table, current_order, 0); });
    report("type-0 stream of 50,000 cards built", build, std::to_string(stream.size()) + " bytes");
    size_t pages = 0;
    const double layout = best_ms(3, [&] { pages = prn_layout_read(stream).pages.size(); });
    report("stream laid out as pages", layout, std::to_string(pages) + " pages");
    int rendered = 0;
    const double ms = best_ms(1, [&] {
        const int fd = ::open("bench.pdf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        rendered = prn_render_pdf(stream, fd, {});
        ::close(fd);
    });
    struct stat st {};
    ::stat("bench.pdf", &st);
    char detail[128];
    std::snprintf(detail, sizeof detail, "%d pages, %.0f pages/s, %lld bytes", rendered,
                  rendered / (ms / 1000.0), static_cast<long long>(st.st_size));
    report("stream rendered as PDF (A4, with its layout)", ms, detail);

    tbl_close_all();
    std::filesystem::current_path(parent);
    std::filesystem::remove_all(dir);
    return rendered == EXPECTED_PAGES && int(pages) == EXPECTED_PAGES ? 0 : 1;
}
