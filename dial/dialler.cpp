// The dialler. Dialling comes with the serial driver; until then no
// dialling starts and no line status is shown.
#include "dial/dialler.h"

int dial_number(Window* /*w*/, int /*field*/, const char* /*number*/) { return 0; }

int show_line_status(Window* /*w*/) { return 1; }
