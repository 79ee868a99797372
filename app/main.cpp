// The orneka program. It takes no arguments (any given are ignored) and
// works on the card file of the current directory.
#include "app/vosk.h"

int main() { return app_main(); }
