// The answers to --version and --help (see command_line.h). Uses the C
// library's standard output, std::filesystem to find the installed README
// from /proc/self/exe, and the title and version of the application state.
#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/app_state.h"

namespace {

// Answers the two informational options before the program proper starts, and gives its caller
// either an exit status or COMMAND_LINE_RUN. Arguments are scanned from left to right and the
// first recognised option decides, so later ones are not looked at. The text goes through buffered
// standard output and its success is judged once, at the end, which yields status 0 or 1.
constexpr const char* HELP_TEXT =
    "ORNEKA, a Japanese business-card manager. It takes no arguments and works on\n"
    "the card file VOSK.DBF and its four indexes in the current directory; the\n"
    "desktop launcher orneka-launch uses ${XDG_DATA_HOME:-~/.local/share}/orneka.\n"
    "\n"
    "Settings (environment variables):\n"
    "  RUFELI_CFG                folder of the configuration file rufeli.cfg\n"
    "  RUFELI_VIDEO              sdl (a window, the default) or headless\n"
    "  RUFELI_SCALE              whole scale 1-8 of the 640 x 400 window (default:\n"
    "                            the largest that fits the desktop)\n"
    "  RUFELI_SCRIPT             input script of the headless display\n"
    "  RUFELI_PRN                where printing goes (a file, |COMMAND, pdf:...)\n"
    "  RUFELI_DOCUMENTS          folder of saved printouts and exchange files\n"
    "  RUFELI_COM, RS232C        the modem's serial port and its line settings\n"
    "  RUFELI_DIAL               tel to dial through the desktop's tel: handler\n"
    "  RUFELI_ANK_FONT, RUFELI_KANJI_FONT   the 8 x 16 and 16 x 16 PCF fonts\n"
    "\n";

// The answer's status: 1 when standard output could not take it (a full
// disk, a closed pipe), said on standard error.
int answered() {
    // The flush forces buffered text out, so a full disk shows up here; ferror also catches a
    // write that failed earlier, inside printf.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "orneka: standard output cannot be written: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

std::string command_line_readme_path() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // Two steps up from the executable give the prefix: /usr/bin/orneka leads to
    // /usr/share/doc/orneka/README.md.
    std::filesystem::path readme = exe.parent_path().parent_path() / "share" / "doc" / "orneka" / "README.md";
    // With the error argument a missing file yields false instead of an exception.
    return std::filesystem::is_regular_file(readme, error) ? readme.string() : std::string();
}

int command_line_answer(int argc, char** argv) {
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s Version %s\n", ORNEKA_TITLE, ORNEKA_VERSION);
            return answered();
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::string readme = command_line_readme_path();
            std::printf("%s Version %s\n\n%s", ORNEKA_TITLE, ORNEKA_VERSION, HELP_TEXT);
            std::printf("Everything else is in the README: %s\n",
                        readme.empty() ? "README.md beside the sources, or share/doc/orneka/ when installed"
                                       : readme.c_str());
            return answered();
        }
    }
    // Being -1, this cannot be confused with the statuses 0 and 1 of answered().
    return COMMAND_LINE_RUN;
}
