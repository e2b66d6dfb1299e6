#include "layout/Cursors.h"

// {size, depth, hot spot row, hot spot column}, then 16 rows of image and 16 of mask, big-endian.
#define ROW(w) (unsigned char)((w) >> 8), (unsigned char)((w)&0xff)

// A vertical bar with arrowheads to the left and right.
const unsigned char K_VERTICAL_SPLIT_CURSOR[68] = {16, 1, 8, 8,
    ROW(0x0000), ROW(0x0100), ROW(0x0100), ROW(0x0100), ROW(0x0540), ROW(0x0D60), ROW(0x1D70),
    ROW(0x3D78), ROW(0x1D70), ROW(0x0D60), ROW(0x0540), ROW(0x0100), ROW(0x0100), ROW(0x0100),
    ROW(0x0000), ROW(0x0000),
    ROW(0x0380), ROW(0x0380), ROW(0x0380), ROW(0x07C0), ROW(0x0FE0), ROW(0x1FF0), ROW(0x3FF8),
    ROW(0x7FFC), ROW(0x3FF8), ROW(0x1FF0), ROW(0x0FE0), ROW(0x07C0), ROW(0x0380), ROW(0x0380),
    ROW(0x0380), ROW(0x0000)};

// A horizontal bar with arrowheads up and down.
const unsigned char K_HORIZONTAL_SPLIT_CURSOR[68] = {16, 1, 7, 0,
    ROW(0x0000), ROW(0x0000), ROW(0x0080), ROW(0x01C0), ROW(0x03E0), ROW(0x07F0), ROW(0x0000),
    ROW(0x3FFE), ROW(0x0000), ROW(0x07F0), ROW(0x03E0), ROW(0x01C0), ROW(0x0080), ROW(0x0000),
    ROW(0x0000), ROW(0x0000),
    ROW(0x0000), ROW(0x0080), ROW(0x01C0), ROW(0x03E0), ROW(0x07F0), ROW(0x0FF8), ROW(0x7FFF),
    ROW(0x7FFF), ROW(0x7FFF), ROW(0x0FF8), ROW(0x07F0), ROW(0x03E0), ROW(0x01C0), ROW(0x0080),
    ROW(0x0000), ROW(0x0000)};
