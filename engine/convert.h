// Conversions of field text to numbers (internal to the engine, convert.cpp).
#pragma once

#include <cstdint>

double fld_to_double(const uint8_t* text, int length);
int32_t fld_to_long(const uint8_t* text, int length);
int16_t fld_to_int(const uint8_t* text, int length);
