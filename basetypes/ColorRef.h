// The colour value of the whole program: 0x00BBGGRR, red in the low byte. This is the form stored
// in documents, undo records and symbol files; convert to QColor by swapping red and blue.
#pragma once

#include <cstdint>

using COLORREF = std::uint32_t;

// The colour of the given components; each is reduced to its low eight bits.
constexpr COLORREF ColorRGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xffu) | ((g & 0xffu) << 8) | ((b & 0xffu) << 16);
}
constexpr unsigned ColorR(COLORREF c) { return c & 0xffu; }
constexpr unsigned ColorG(COLORREF c) { return (c >> 8) & 0xffu; }
constexpr unsigned ColorB(COLORREF c) { return (c >> 16) & 0xffu; }
