// Pictures read into cards side by side (see batch_scan.h). Uses the scan
// part, the side-by-side helper and, to start itself again, the C library.
#include "tools/orneka-cards/batch_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "exchange/card_fields.h"
#include "exchange/side_by_side.h"
#include "scan/fields.h"
#include "scan/ocr.h"
#include "scan/scan_card.h"

namespace {

// Falls back to the path as given when the current folder cannot be had. The normalising works on
// the text alone: "a/./b/../c.png" loses its dots without the disk being asked, so symbolic links
// stay unresolved.
std::string absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

int count_fields(const ScanFields& fields) {
    return int(std::count_if(fields.field.begin(), fields.field.end(), [](const ScanValue& v) { return !v.text.empty(); }));
}

// An early return leaves out.read false with the reason in out.report. The report is held in the
// card's own string, so lines of pictures read at the same time do not mix.
void scan_one(ScanEngine& engine, const std::string& picture, size_t index, size_t total, ScannedCard& out) {
    Report report{picture};
    report.held = &out.report;
    ScanPage page;
    std::string why;
    if (!scan_read_picture(engine, picture, &page, &why)) {
        report_error(report, 0, why);
        return;
    }
    const ScanFields fields = scan_fields(page.lines);
    if (page.lines.empty()) {
        report_error(report, 0, "no text found on the picture");
        return;
    }
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "card %zu of %zu: %zu lines in %d readings (%s%s, turned %d quarter%s, straightened %.1f degrees)",
                  index + 1, total, page.lines.size(), page.readings, page.vertical ? "columns and lines" : "lines",
                  page.cut ? ", cut out of its background" : "", page.quarter_turns,
                  page.quarter_turns == 1 ? "" : "s", double(page.skew));
    report_note(report, 0, summary);
    out.card = scan_card(fields, page.lines, absolute(picture), report);
    report_note(report, 0,
                std::to_string(count_fields(fields)) + " fields, " + std::to_string(fields.emails.size()) +
                    " mail and " + std::to_string(fields.urls.size()) + " web addresses, " +
                    std::to_string(fields.refused.size()) + " numbers refused");
    out.read = true;
}

}  // namespace

void batch_scan_prepare(char** argv) {
    // The variable doubles as the mark of the second start: execv passes the environment on, so
    // the new process returns here instead of starting itself forever. A value the user set is
    // kept, whatever it is.
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    if (setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    execv("/proc/self/exe", argv);  // returns only when it fails: go on as we are
}

std::vector<ScannedCard> batch_scan(const std::vector<std::string>& pictures) {
    // Sized before the tasks start, so each writes to its own elements without a lock and nothing
    // is moved under them.
    std::vector<ScannedCard> cards(pictures.size());
    const size_t width = std::min(side_by_side_width(), pictures.size());
    side_by_side(width, [&](size_t task) {
        std::string why;
        ScanEngineHandle engine = scan_engine_open(&why);
        // With 3 tasks and 8 pictures, task 1 takes pictures 1, 4 and 7, counted from 0.
        for (size_t k = task; k < pictures.size(); k += width) {
            // Without an engine, each picture of this task still gets its own line with the
            // reason.
            if (!engine) {
                cards[k].report = pictures[k] + ":0: " + why + "\n";
                continue;
            }
            scan_one(*engine, pictures[k], k, pictures.size(), cards[k]);
        }
    });
    return cards;
}
