// Narrow literals are compiled as CP932; tests that compare with UTF-8 text
// (text dumps, peer output) write it as u8"..." and pass it through U8().
#pragma once

#include <string>

inline const char* U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
inline std::string U8s(const char8_t* text) { return std::string(U8(text)); }
