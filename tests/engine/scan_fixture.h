// Tiny frames drawn as text, one character per pixel, for exact checks of
// what the scan paints at each depth, run on the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/pixel_traits.h"
#include "engine/strip_scan.h"
#include "tests/engine/scan_host.h"
#include "tests/support/picture.h"

using ostrel_test::Picture;

// The scan tests' colours, at every depth as the worlds store them. With
// DefaultSettings, Edge Color is transparent yellow: 'e' is that colour with
// a run's full alpha, 'E' with the alpha of 'h'.
// clang-format off
inline constexpr ostrel_test::Swatch kScanSwatches[] = {
    // key  8-bit                 16-bit                          float
    {'.', {0, 0, 0, 0},         {0, 0, 0, 0},                 {0.0f, 0.0f, 0.0f, 0.0f}},  // transparent black
    {'R', {255, 255, 0, 0},     {32768, 32768, 0, 0},         {1.0f, 1.0f, 0.0f, 0.0f}},  // red
    {'r', {255, 250, 0, 0},     {32768, 32125, 0, 0},         {1.0f, 0.980392158f, 0.0f, 0.0f}},  // a red similar to R in every mode
    {'G', {255, 0, 255, 0},     {32768, 0, 32768, 0},         {1.0f, 0.0f, 1.0f, 0.0f}},  // green
    {'B', {255, 0, 0, 255},     {32768, 0, 0, 32768},         {1.0f, 0.0f, 0.0f, 1.0f}},  // blue
    {'W', {255, 255, 255, 255}, {32768, 32768, 32768, 32768}, {1.0f, 1.0f, 1.0f, 1.0f}},  // white
    {'x', {255, 255, 0, 255},   {32768, 32768, 0, 32768},     {1.0f, 1.0f, 0.0f, 1.0f}},  // off the middle lines: must not be read
    {'e', {255, 255, 255, 0},   {32768, 32768, 32768, 0},     {1.0f, 1.0f, 1.0f, 0.0f}},  // the edge colour of an opaque run
    {'h', {128, 255, 0, 0},     {16448, 32768, 0, 0},         {0.501960814f, 1.0f, 0.0f, 0.0f}},  // half-transparent red
    {'E', {128, 255, 255, 0},   {16448, 32768, 32768, 0},     {0.501960814f, 1.0f, 1.0f, 0.0f}},  // the edge colour of an 'h' run
    {'a', {255, 100, 100, 100}, {32768, 12850, 12850, 12850}, {1.0f, 0.392156869f, 0.392156869f, 0.392156869f}},  // greys 100,
    {'b', {255, 110, 110, 110}, {32768, 14135, 14135, 14135}, {1.0f, 0.431372553f, 0.431372553f, 0.431372553f}},  // 110,
    {'c', {255, 120, 120, 120}, {32768, 15420, 15420, 15420}, {1.0f, 0.470588237f, 0.470588237f, 0.470588237f}},  // 120
    {'d', {255, 130, 130, 130}, {32768, 16705, 16705, 16705}, {1.0f, 0.509803951f, 0.509803951f, 0.509803951f}},  // and 130 of 255
    {'k', {255, 20, 20, 20},    {32768, 2570, 2570, 2570},    {1.0f, 0.0784313753f, 0.0784313753f, 0.0784313753f}},  // near-black grey, lightness 5140
};
// clang-format on
inline constexpr ostrel_test::Palette kScanPalette(kScanSwatches);

// Bit-for-bit equality: painted pixels are copies, so nothing may differ.
template <typename Pixel>
bool SamePixel(const Pixel& a, const Pixel& b) {
    return std::memcmp(&a, &b, sizeof(Pixel)) == 0;
}

template <typename Pixel>
class ScanTest : public testing::Test {
  protected:
    static constexpr PixelDepth kDepth = PixelTraits<Pixel>::kDepth;
    static constexpr PF_PixelFormat kFormat = host_arithmetic::kPixelFormatOf<Pixel>;

    // The input drawn from the palette, and a cleared output of its size.
    void SetInput(const Picture& rows) {
        input_ = ostrel_test::WorldFromPicture(kScanPalette, rows, kFormat);
        ASSERT_TRUE(input_);
        output_ = host_arithmetic::World::Allocate(input_->width(), input_->height(), kFormat);
        ASSERT_TRUE(output_);
    }

    Pixel& Input(A_long x, A_long y) { return input_->template At<Pixel>(x, y); }
    const Pixel& Output(A_long x, A_long y) const { return output_->template At<Pixel>(x, y); }

    static const Pixel& Symbol(char key) { return kScanPalette[key].template At<Pixel>(); }

    Picture OutputPicture() const { return ostrel_test::PictureOfWorld(kScanPalette, *output_); }

    // Runs the scan as the render handler does, over the cleared output.
    PF_Err Paint(PF_Err err = PF_Err_NONE) {
        return scan_.Paint(*input_, *output_, kDepth, settings_, err);
    }

    ScanHost scan_;
    standin::Host& host_ = scan_.host;
    RenderSettings settings_ = DefaultSettings();
    std::unique_ptr<host_arithmetic::World> input_;
    std::unique_ptr<host_arithmetic::World> output_;
};

using PixelTypes = testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
