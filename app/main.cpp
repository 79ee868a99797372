// The orneka program. It takes no arguments (any given are ignored, but for
// --version and --help) and works on the card file of the current directory.
#include "app/command_line.h"
#include "app/vosk.h"

int main(int argc, char** argv) {
    int answered = command_line_answer(argc, argv);
    return answered != COMMAND_LINE_RUN ? answered : app_main();
}
