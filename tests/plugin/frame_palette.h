// The colours of the frame tests, at every depth as the worlds store them.
#pragma once

#include "tests/support/picture.h"

namespace ostrel_test {

// clang-format off
inline constexpr Swatch kFrameSwatches[] = {
    // key  8-bit                 16-bit                          float
    {'.', {0, 0, 0, 0},         {0, 0, 0, 0},                 {0.0f, 0.0f, 0.0f, 0.0f}},  // transparent black: the cleared output
    {'R', {255, 255, 0, 0},     {32768, 32768, 0, 0},         {1.0f, 1.0f, 0.0f, 0.0f}},  // red
    {'r', {255, 250, 0, 0},     {32768, 32125, 0, 0},         {1.0f, 0.980392158f, 0.0f, 0.0f}},  // a red within 2% of R
    {'D', {255, 128, 0, 0},     {32768, 16448, 0, 0},         {1.0f, 0.501960814f, 0.0f, 0.0f}},  // dark red: R's hue, half its lightness
    {'G', {255, 0, 255, 0},     {32768, 0, 32768, 0},         {1.0f, 0.0f, 1.0f, 0.0f}},  // green
    {'B', {255, 0, 0, 255},     {32768, 0, 0, 32768},         {1.0f, 0.0f, 0.0f, 1.0f}},  // blue
    {'W', {255, 255, 255, 255}, {32768, 32768, 32768, 32768}, {1.0f, 1.0f, 1.0f, 1.0f}},  // white
    {'K', {255, 0, 0, 0},       {32768, 0, 0, 0},             {1.0f, 0.0f, 0.0f, 0.0f}},  // opaque black
    {'g', {255, 76, 76, 76},    {32768, 9766, 9766, 9766},    {1.0f, 0.298039228f, 0.298039228f, 0.298039228f}},  // grey of about R's luminance
    {'M', {255, 255, 0, 255},   {32768, 32768, 0, 32768},     {1.0f, 1.0f, 0.0f, 1.0f}},  // magenta, the scenes' edge colour
};
// clang-format on
inline constexpr Palette kFramePalette(kFrameSwatches);

}  // namespace ostrel_test
