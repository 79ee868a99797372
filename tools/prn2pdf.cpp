// prn2pdf: renders a saved printer stream (the bytes a print job sends) as
// a PDF file, laid out as the printer would print it.
//
//   prn2pdf STREAM OUT.pdf
//
// RUFELI_PAPER (a4, letter, form) and RUFELI_PRN_FONT choose the paper and
// the font as for the program's own printing. Exit status: 0 written, 1 the
// PDF could not be made or written (no page in the stream, no font, a write
// error; no file is left), 2 bad usage or an unreadable stream.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output/prn_render.h"

namespace {

bool read_file(const char* path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: prn2pdf STREAM OUT.pdf\n"
                     "Renders a saved printer stream as PDF pages. RUFELI_PAPER: a4 (default),\n"
                     "letter or form (the 11-inch form at its real size); RUFELI_PRN_FONT: a\n"
                     "Japanese outline font file instead of IPA Mincho.\n"
                     "Exit status: 0 written, 1 not made or not written, 2 bad usage or input.\n");
        return 2;
    }
    std::vector<uint8_t> stream;
    if (!read_file(argv[1], &stream)) {
        std::fprintf(stderr, "prn2pdf: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "prn2pdf: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    const int pages = prn_render_pdf(stream, fd, prn_render_options_from_env());
    const bool closed = ::close(fd) == 0;
    if (pages <= 0 || !closed) {
        std::fprintf(stderr, "prn2pdf: %s: %s\n", argv[2],
                     pages == 0   ? "the stream prints no page"
                         : closed ? "the PDF could not be made or written"
                                  : std::strerror(errno));
        ::unlink(argv[2]);
        return 1;
    }
    std::fprintf(stderr, "prn2pdf: %s: %d pages\n", argv[2], pages);
    return 0;
}
