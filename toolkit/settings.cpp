// The environment look-up of the settings table (see settings.h).
#include "toolkit/settings.h"

#include <cstdlib>

const char* settings_get(Setting setting) { return std::getenv(SETTINGS[static_cast<size_t>(setting)].name); }
