// The one step from the controls' stored values to the settings a frame
// renders with, which every binding takes.
#include "effect_definition/control_values.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using effect_definition::ControlValues;
using effect_definition::MakeRenderSettings;

// The other controls hold fixed non-zero values, so a field that MakeRenderSettings fails to copy
// shows up in the byte comparison.
ControlValues Stored(A_long width, A_long minimum_length, A_long edge_thickness) {
    ControlValues values{};
    values.value[ParamWidth] = width;
    values.value[ParamMinimumLength] = minimum_length;
    values.value[ParamDirection] = DirectionVertical;
    values.value[ParamInvert] = 1;
    values.value[ParamThreshold] = 0xa8000;  // 10.5 percent
    values.value[ParamMode] = CompareHue;
    values.value[ParamEdgeThickness] = edge_thickness;
    values.value[ParamEdgeMode] = EdgeModeColor;
    values.value[ParamEdgeLightness] = 0x18000;  // 1.5
    values.edge_color = PF_Pixel{200, 10, 20, 30};
    values.value[ParamColorInvert] = 1;
    return values;
}

TEST(MakeRenderSettings, ScalesTheLengthsAndCopiesTheRest) {
    const struct {
        double scale;
        A_long width, minimum_length, edge_thickness;      // stored
        // The three lengths are multiplied by the scale and truncated, with a floor of 1. For
        // example, at 0.5, 15 gives 7, and an edge thickness of 1 gives 0.5, truncated to 0 and
        // raised to 1. At 1/3, 10 gives 3.
        A_long strip_width, min_length, scaled_thickness;  // in the settings
    } cases[] = {
        {1.0, 12, 10, 3, 12, 10, 3},
        {0.5, 15, 10, 1, 7, 5, 1},  // truncated, and never below 1
        {0.25, 10000, 3, 100, 2500, 1, 25},
        {1.0 / 3.0, 10, 10, 1, 3, 3, 1},
        {2.0, 10, 1000, 1, 20, 2000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        RenderSettings settings;
        // Since expected is zeroed and compared with memcmp, padding bytes must come out zero too,
        // or the 0xab filler shows.
        std::memset(&settings, 0xab, sizeof settings);  // every byte must be written
        MakeRenderSettings(Stored(c.width, c.minimum_length, c.edge_thickness), c.scale, &settings);

        RenderSettings expected;
        std::memset(&expected, 0, sizeof expected);
        expected.scale = c.scale;
        expected.direction = DirectionVertical;
        expected.invert = 1;
        expected.strip_width = c.strip_width;
        expected.min_length = c.min_length;
        expected.mode = CompareHue;
        expected.threshold = 0xa8000;  // never scaled
        expected.edge_thickness = c.scaled_thickness;
        expected.edge_mode = EdgeModeColor;
        expected.edge_color = PF_Pixel{200, 10, 20, 30};
        expected.edge_lightness = 0x18000;
        expected.color_invert = 1;
        // One byte comparison checks every field, including the threshold and colour, which are
        // copied unscaled.
        EXPECT_EQ(std::memcmp(&settings, &expected, sizeof settings), 0)
            << "strip_width " << settings.strip_width << ", min_length " << settings.min_length
            << ", edge_thickness " << settings.edge_thickness;
    }
}

// Lengths of 0 or less are neither scaled nor raised to 1. Stored 0 at scale 0.5 stays 0, and -5
// stays -5 rather than becoming -2, while a stored 1 in the previous test becomes 1.
TEST(MakeRenderSettings, PassesValuesOutsideTheRangesThroughAsStored) {
    // The host may hand over anything: a length of 0 or less is kept, popups
    // and checkboxes are not judged here.
    ControlValues values = Stored(0, -5, 0);
    // 7 lies outside the direction choices, and -1 is not a checkbox value; both are expected to
    // come through unchanged.
    values.value[ParamDirection] = 7;
    values.value[ParamInvert] = -1;
    RenderSettings settings;
    MakeRenderSettings(values, 0.5, &settings);
    EXPECT_EQ(settings.strip_width, 0);
    EXPECT_EQ(settings.min_length, -5);
    EXPECT_EQ(settings.edge_thickness, 0);
    EXPECT_EQ(settings.direction, 7);
    EXPECT_EQ(settings.invert, -1);
}

}  // namespace
