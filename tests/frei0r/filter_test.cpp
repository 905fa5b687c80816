// The filter as a frei0r host meets it, loaded with dlopen: what it says
// about itself, how values map onto the controls (each frame compared with
// the host plug-in's render of the same controls), bad values and sizes, and
// instances on several threads.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effect_definition/controls.h"
#include "standin_host/host.h"
#include "standin_host/standin_host.h"
#include "tests/frei0r/support.h"

namespace {

using ostrel_frei0r_test::ControlSetting;
using ostrel_frei0r_test::Frei0rModule;
using ostrel_frei0r_test::ReferenceRender;
using ostrel_frei0r_test::Rgba;
using ostrel_frei0r_test::SameRgba;
using ostrel_frei0r_test::TestPicture;

// Set on a number parameter to check that NaN leaves the stored value as it was.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value in frei0r's units for one parameter, by the parameter's name.
struct Value {
    std::string parameter;
    // Chooses which field Set passes to the filter and in what form. kNullName passes a null char*
    // to a string parameter.
    enum Kind { kNumber, kName, kNullName, kColor } kind = kNumber;
    double number = 0.0;
    std::string name;
    f0r_param_color_t color{};
};

// Number, Name, NullName and Color build a Value with only the field its kind uses filled in.
Value Number(const std::string& parameter, double v) {
    return {parameter, Value::kNumber, v, "", {}};
}
Value Name(const std::string& parameter, const std::string& name) {
    return {parameter, Value::kName, 0.0, name, {}};
}
Value NullName(const std::string& parameter) { return {parameter, Value::kNullName, 0.0, "", {}}; }
Value Color(const std::string& parameter, float r, float g, float b) {
    return {parameter, Value::kColor, 0.0, "", {r, g, b}};
}

// A setting for ReferenceRender in the host plug-in's raw units. The flag is false here; RawColor
// sets it and fills the three channel bytes instead of value.
ControlSetting Raw(const std::string& control, long value) {
    return {control, value, false, 0, 0, 0};
}
ControlSetting RawColor(const std::string& control, uint8_t r, uint8_t g, uint8_t b) {
    return {control, 0, true, r, g, b};
}

class Filter : public ::testing::Test {
  protected:
    // The parameter's index by its name; -1 with a test failure.
    int IndexOf(const std::string& name) {
        // Looks the name up among the parameter infos on every call. A miss returns -1, which the
        // filter must ignore like any other index outside its table.
        f0r_plugin_info_t info{};
        module_.get_plugin_info(&info);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t param{};
            module_.get_param_info(&param, i);
            if (param.name != nullptr && name == param.name) return i;
        }
        ADD_FAILURE() << "no parameter " << name;
        return -1;
    }

    // frei0r passes each parameter through a void pointer: a double for numbers and booleans, a
    // char* for strings, and an f0r_param_color_t for colors.
    void Set(f0r_instance_t instance, const Value& value) {
        const int index = IndexOf(value.parameter);
        switch (value.kind) {
            case Value::kNumber: {
                double v = value.number;
                module_.set_param_value(instance, &v, index);
                break;
            }
            case Value::kName: {
                std::string copy = value.name;
                // A string parameter takes a pointer to a char* that points at the characters.
                char* text = &copy[0];
                module_.set_param_value(instance, &text, index);
                // The filter keeps its own copy: ours is spoilt at once.
                copy.assign(copy.size(), 'x');
                break;
            }
            case Value::kNullName: {
                // A null string pointer must leave the stored name unchanged, as in the
                // unknown-name mapping case.
                char* text = nullptr;
                module_.set_param_value(instance, &text, index);
                break;
            }
            case Value::kColor: {
                // Copied because set_param_value takes a non-const pointer.
                f0r_param_color_t color = value.color;
                module_.set_param_value(instance, &color, index);
                break;
            }
        }
    }

    double GetNumber(f0r_instance_t instance, const std::string& parameter) {
        // Starts at -1.0, so a get that writes nothing shows as a wrong value.
        double v = -1.0;
        module_.get_param_value(instance, &v, IndexOf(parameter));
        return v;
    }

    std::string GetName(f0r_instance_t instance, const std::string& parameter) {
        char* text = nullptr;
        module_.get_param_value(instance, &text, IndexOf(parameter));
        // A null name becomes "(null)", so the comparison fails readably instead of building a
        // string from null.
        return text != nullptr ? text : "(null)";
    }

    Rgba Update(f0r_instance_t instance, const Rgba& input) {
        // The output is prefilled with 0xA5, so any pixel the filter leaves unwritten differs from
        // the reference.
        Rgba output{input.width, input.height, std::vector<uint8_t>(input.bytes.size(), 0xA5)};
        module_.update(instance, 0.0, reinterpret_cast<const uint32_t*>(input.bytes.data()),
                       reinterpret_cast<uint32_t*>(output.bytes.data()));
        return output;
    }

    // Renders one frame on a fresh instance, so values from an earlier render never carry over.
    // Values are set in order, so a later value for the same parameter wins.
    Rgba Render(const Rgba& input, const std::vector<Value>& values) {
        f0r_instance_t instance = module_.construct(input.width, input.height);
        EXPECT_NE(instance, nullptr);
        // A failed construct returns an empty picture after the expectation has already failed.
        if (instance == nullptr) return {};
        for (const Value& value : values) Set(instance, value);
        Rgba output = Update(instance, input);
        module_.destruct(instance);
        return output;
    }

    Frei0rModule module_;
    // frei0r sizes are multiples of 8; this one also has odd strips.
    const Rgba picture_ = TestPicture(48, 40);
    // A size no strip width divides, with transparent runs of its own.
    const Rgba odd_picture_ = [] {
        // The third argument of TestPicture is passed through as it stands.
        Rgba picture = TestPicture(37, 29, 3);
        for (int y = 0; y < 29; ++y) {
            for (int x = 0; x < 37; ++x) {
                // Clears the alpha byte (byte 3 of each 4-byte pixel) wherever (x*7 + y*3) is a
                // multiple of 11. For example, (0,0) and (2,1) become transparent.
                if ((x * 7 + y * 3) % 11 == 0) picture.bytes[(y * 37 + x) * 4 + 3] = 0;
            }
        }
        return picture;
    }();
};

TEST_F(Filter, DescribesItselfAsAnRgbaFilterWithElevenParameters) {
    ASSERT_TRUE(module_.loaded());
    f0r_plugin_info_t info{};
    module_.get_plugin_info(&info);
    EXPECT_STREQ(info.name, "OstrelStrata");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    // The frei0r API version the module reports must equal the header's major version.
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, 1);
    EXPECT_EQ(info.minor_version, 0);
    // Eleven parameters, one per control of the host plug-in, as the next test checks.
    EXPECT_EQ(info.num_params, 11);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::strlen(info.explanation), 10u);
}

// Every parameter is the host plug-in's control of the same place, under its
// name, with its range stated in the control's own units.
TEST_F(Filter, ParametersAreTheControlsWithTheirRanges) {
    ASSERT_TRUE(module_.loaded());
    std::string error;
    // Loads the host plug-in and starts one effect instance only to read its control table. The
    // effect is stopped at the end of the test.
    auto plugin = standin::PluginModule::Load(OSTREL_PLUGIN_MODULE, &error);
    ASSERT_TRUE(plugin) << error;
    standin::Host host(plugin->entry_point());
    standin::EffectInstance effect(host);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    const std::vector<standin::ControlInfo> controls = effect.Controls();

    f0r_plugin_info_t info{};
    module_.get_plugin_info(&info);
    // Parameter i is control i, so the two tables must be the same length.
    ASSERT_EQ(static_cast<size_t>(info.num_params), controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        const standin::ControlInfo& control = controls[i];
        f0r_param_info_t param{};
        module_.get_param_info(&param, static_cast<int>(i));
        ASSERT_NE(param.name, nullptr);
        EXPECT_EQ(param.name, control.name);
        ASSERT_NE(param.explanation, nullptr) << control.name;
        const std::string explanation = param.explanation;
        // The definition's hint first, then what frei0r's users need besides.
        EXPECT_EQ(explanation.rfind(effect_definition::kControls[i].hint, 0), 0u) << explanation;
        switch (control.type) {
            case PF_Param_SLIDER:
                EXPECT_EQ(param.type, F0R_PARAM_DOUBLE) << control.name;
                // Integer sliders state their range in raw units, the numbers std::to_string
                // gives.
                EXPECT_NE(explanation.find("from " + std::to_string(control.valid_min) + " to " +
                                           std::to_string(control.valid_max)),
                          std::string::npos)
                    << explanation;
                break;
            case PF_Param_FIX_SLIDER:
                EXPECT_EQ(param.type, F0R_PARAM_DOUBLE) << control.name;
                // Fixed sliders are stored in 16.16 fixed point. Integer division by 65536 gives
                // whole units, so a raw 327680 is stated as 5.
                EXPECT_NE(explanation.find("from " + std::to_string(control.valid_min / 65536) +
                                           " to " + std::to_string(control.valid_max / 65536)),
                          std::string::npos)
                    << explanation;
                break;
            case PF_Param_POPUP:
                EXPECT_EQ(param.type, F0R_PARAM_STRING) << control.name;
                // Choices are lowercased before the search because the filter names its choices in
                // lower case, as GetName reads them back.
                for (std::string choice : control.choices) {
                    for (char& c : choice) c = static_cast<char>(std::tolower(c));
                    EXPECT_NE(explanation.find(choice), std::string::npos) << explanation;
                }
                break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(param.type, F0R_PARAM_BOOL) << control.name;
                break;
            case PF_Param_COLOR:
                EXPECT_EQ(param.type, F0R_PARAM_COLOR) << control.name;
                break;
            default:
                ADD_FAILURE() << "unexpected control " << control.name;
        }
    }
    // Indices outside the table leave the caller's record alone.
    f0r_param_info_t untouched{"kept", 99, "kept"};
    module_.get_param_info(&untouched, info.num_params);
    module_.get_param_info(&untouched, -1);
    EXPECT_STREQ(untouched.name, "kept");
    EXPECT_EQ(untouched.type, 99);
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
}

TEST_F(Filter, StartsAtTheEffectsDefaults) {
    ASSERT_TRUE(module_.loaded());
    f0r_instance_t instance = module_.construct(48, 40);
    ASSERT_NE(instance, nullptr);
    // The defaults in frei0r units: Width 0.001 is 10 raw (×10000), Minimum Length 0.01 is 10
    // (×1000), and Edge Thickness 0.01 is 1 (×100).
    EXPECT_EQ(GetNumber(instance, "Width"), 0.001);
    EXPECT_EQ(GetNumber(instance, "Minimum Length"), 0.01);
    EXPECT_EQ(GetName(instance, "Direction"), "horizontal");
    EXPECT_EQ(GetNumber(instance, "Invert"), 0.0);
    // Fixed-point values come back through a division, so DOUBLE_EQ is used: Threshold 0.1 is 10
    // percent, and Edge Lightness 0.2 is 1.0 on a scale where 1 is 5.
    EXPECT_DOUBLE_EQ(GetNumber(instance, "Threshold"), 0.1);
    EXPECT_EQ(GetName(instance, "Mode"), "rgb");
    EXPECT_EQ(GetNumber(instance, "Edge Thickness"), 0.01);
    EXPECT_EQ(GetName(instance, "Edge Mode"), "lightness");
    EXPECT_DOUBLE_EQ(GetNumber(instance, "Edge Lightness"), 0.2);
    f0r_param_color_t color{};
    module_.get_param_value(instance, &color, IndexOf("Edge Color"));
    EXPECT_EQ(color.r, 1.0f);
    EXPECT_EQ(color.g, 1.0f);
    EXPECT_EQ(color.b, 1.0f);
    EXPECT_EQ(GetNumber(instance, "Color Invert"), 0.0);
    // ReferenceRender with no settings renders the host plug-in's defaults, so a fresh instance
    // must paint the same frame.
    EXPECT_TRUE(SameRgba(ReferenceRender(picture_, {}), Update(instance, picture_)));
    module_.destruct(instance);
}

// what labels the case. values are set in order on a fresh filter instance. expected holds the raw
// settings ReferenceRender applies, and an empty list means the host plug-in's defaults.
struct MappingCase {
    const char* what;
    std::vector<Value> values;
    std::vector<ControlSetting> expected;
};

// One frame per case against the host plug-in with the raw values the
// mapping must give.
TEST_F(Filter, ValuesMapOntoTheControlsAsTheEffectStoresThem) {
    ASSERT_TRUE(module_.loaded());
    // Scales: Width ×10000, Minimum Length ×1000, Edge Thickness ×100, Threshold ×100 then ×65536
    // (0.375 → 37.5 → 2457600; 0.123456 → 809081.2 → 809081), Edge Lightness ×5 then ×65536 (0.3 →
    // 1.5 → 98304), and colors ×255 (0.1 → 25.5 → 26). Width 0.00004 is 0.4 pixels, which rounds
    // to 0 and is raised to the minimum of 1. Cases with no expected settings check that a later
    // name brings the default back. Direction, Mode and Edge Mode numbers are 1-based choice
    // positions.
    const MappingCase cases[] = {
        {"Width 12 is 0.0012", {Number("Width", 0.0012)}, {Raw("Width", 12)}},
        {"Width 9999 is 0.9999", {Number("Width", 0.9999)}, {Raw("Width", 9999)}},
        {"Width below half a pixel gives the minimum",
         {Number("Width", 0.00004)},
         {Raw("Width", 1)}},
        {"Width at 0", {Number("Width", 0.0)}, {Raw("Width", 1)}},
        {"Width at 1", {Number("Width", 1.0)}, {Raw("Width", 10000)}},
        {"Width below 0 clamps", {Number("Width", -3.0)}, {Raw("Width", 1)}},
        {"Width above 1 clamps", {Number("Width", 7.5)}, {Raw("Width", 10000)}},
        {"Width infinite clamps", {Number("Width", HUGE_VAL)}, {Raw("Width", 10000)}},
        // 1/16 of 1000 is 62.5, exactly.
        {"halves round away from zero",
         {Number("Minimum Length", 0.0625)},
         {Raw("Minimum Length", 63)}},
        // A half above an even number, small enough to change the picture:
        // rounding half to even would give 2.
        {"Width 2.5 rounds up to 3", {Number("Width", 0.00025)}, {Raw("Width", 3)}},
        {"Minimum Length at 1", {Number("Minimum Length", 1.0)}, {Raw("Minimum Length", 1000)}},
        {"Edge Thickness", {Number("Edge Thickness", 0.03)}, {Raw("Edge Thickness", 3)}},
        {"Edge Thickness at 0", {Number("Edge Thickness", 0.0)}, {Raw("Edge Thickness", 1)}},
        {"Edge Thickness at 1", {Number("Edge Thickness", 1.0)}, {Raw("Edge Thickness", 100)}},
        {"Threshold 37.5%", {Number("Threshold", 0.375)}, {Raw("Threshold", 2457600)}},
        {"Threshold 12.3456%", {Number("Threshold", 0.123456)}, {Raw("Threshold", 809081)}},
        {"Threshold at 0", {Number("Threshold", 0.0)}, {Raw("Threshold", 0)}},
        {"Threshold at 1", {Number("Threshold", 1.0)}, {Raw("Threshold", 6553600)}},
        {"Edge Lightness 1.5", {Number("Edge Lightness", 0.3)}, {Raw("Edge Lightness", 98304)}},
        {"Edge Lightness at 0", {Number("Edge Lightness", 0.0)}, {Raw("Edge Lightness", 0)}},
        {"Edge Lightness at 1", {Number("Edge Lightness", 1.0)}, {Raw("Edge Lightness", 327680)}},
        {"vertical", {Name("Direction", "vertical")}, {Raw("Direction", 2)}},
        {"names in any case", {Name("Direction", "VERTICAL")}, {Raw("Direction", 2)}},
        {"horizontal", {Name("Direction", "vertical"), Name("Direction", "Horizontal")}, {}},
        {"rgb", {Name("Mode", "hue"), Name("Mode", "rgb")}, {}},
        {"luminance", {Name("Mode", "luminance")}, {Raw("Mode", 2)}},
        {"hue", {Name("Mode", "Hue")}, {Raw("Mode", 3)}},
        {"lightness", {Name("Mode", "lightness")}, {Raw("Mode", 4)}},
        {"saturation", {Name("Mode", "SATURATION")}, {Raw("Mode", 5)}},
        {"edge mode color, white by default", {Name("Edge Mode", "color")}, {Raw("Edge Mode", 2)}},
        {"edge mode lightness", {Name("Edge Mode", "color"), Name("Edge Mode", "lightness")}, {}},
        {"Edge Color rounds each channel",
         {Name("Edge Mode", "color"), Color("Edge Color", 0.1f, 0.5f, 1.0f)},
         {Raw("Edge Mode", 2), RawColor("Edge Color", 26, 128, 255)}},
        {"Edge Color clamps; NaN keeps the channel",
         {Name("Edge Mode", "color"), Color("Edge Color", 0.2f, 0.2f, 0.2f),
          Color("Edge Color", -1.0f, 3.0f, std::nanf(""))},
         {Raw("Edge Mode", 2), RawColor("Edge Color", 0, 255, 51)}},
        {"Invert on at 0.5", {Number("Invert", 0.5)}, {Raw("Invert", 1)}},
        {"Invert off below 0.5", {Number("Invert", 1.0), Number("Invert", 0.4999)}, {}},
        {"Color Invert on at 1", {Number("Color Invert", 1.0)}, {Raw("Color Invert", 1)}},
        {"NaN keeps the value",
         {Number("Width", 0.5), Number("Width", kNaN)},
         {Raw("Width", 5000)}},
        {"NaN keeps a checkbox",
         {Number("Invert", 1.0), Number("Invert", kNaN)},
         {Raw("Invert", 1)}},
        {"an unknown name keeps the entry",
         {Name("Mode", "hue"), Name("Mode", "sepia"), Name("Mode", "hue "), Name("Mode", ""),
          Name("Mode", "hu"), NullName("Mode")},
         {Raw("Mode", 3)}},
    };
    // Each case renders on its own instance and is compared frame against frame, so a wrong
    // mapping shows only where it changes pixels.
    for (const MappingCase& c : cases) {
        EXPECT_TRUE(SameRgba(ReferenceRender(picture_, c.expected), Render(picture_, c.values)))
            << c.what;
    }
}

TEST_F(Filter, ValuesReadBackInFrei0rUnits) {
    ASSERT_TRUE(module_.loaded());
    // 16x8 is a frei0r-legal size, enough to hold values; no frame is rendered.
    f0r_instance_t instance = module_.construct(16, 8);
    ASSERT_NE(instance, nullptr);
    Set(instance, Number("Width", 0.0012));
    EXPECT_EQ(GetNumber(instance, "Width"), 0.0012);
    Set(instance, Number("Minimum Length", 0.0004));  // 0.4 pixels: the minimum, 1
    // The stored pixel count is read back divided by 1000, so 1 reads as 0.001.
    EXPECT_EQ(GetNumber(instance, "Minimum Length"), 0.001);
    // 2.5 pixels, a half above an even number, rounds away from zero to 3.
    Set(instance, Number("Minimum Length", 0.0025));
    EXPECT_EQ(GetNumber(instance, "Minimum Length"), 0.003);
    Set(instance, Number("Threshold", 0.375));
    // 0.375 is 2457600 in 16.16, which divides back exactly.
    EXPECT_EQ(GetNumber(instance, "Threshold"), 0.375);
    // Outside 0..1 the fixed-point controls clamp as the integer ones do:
    // what is stored, not only what renders (the engine clamps again).
    Set(instance, Number("Threshold", 1.5));
    EXPECT_EQ(GetNumber(instance, "Threshold"), 1.0);
    Set(instance, Number("Edge Lightness", -0.5));
    EXPECT_EQ(GetNumber(instance, "Edge Lightness"), 0.0);
    Set(instance, Number("Width", 1.5));
    EXPECT_EQ(GetNumber(instance, "Width"), 1.0);
    Set(instance, Name("Mode", "LUMINANCE"));
    // Names are matched in any case and always read back in lower case.
    EXPECT_EQ(GetName(instance, "Mode"), "luminance");
    Set(instance, Number("Color Invert", 0.7));
    // 0.7 is at least 0.5, so the checkbox is on and reads back as 1.0.
    EXPECT_EQ(GetNumber(instance, "Color Invert"), 1.0);
    module_.destruct(instance);
}

// Indices outside the table and null pointers change nothing.
TEST_F(Filter, StrayCallsChangeNothing) {
    ASSERT_TRUE(module_.loaded());
    f0r_instance_t instance = module_.construct(48, 40);
    ASSERT_NE(instance, nullptr);
    // The frame before the stray calls. The same instance must paint it identically afterwards.
    const Rgba before = Update(instance, picture_);
    double v = 1.0;
    // 11 equals num_params, one past the last index. -1 and INT_MAX test both ends.
    module_.set_param_value(instance, &v, 11);
    module_.set_param_value(instance, &v, -1);
    module_.set_param_value(instance, &v, INT_MAX);
    // A null value pointer must be ignored for every one of the 11 parameters.
    for (int i = 0; i < 11; ++i) module_.set_param_value(instance, nullptr, i);
    module_.get_param_value(instance, nullptr, 0);
    module_.get_param_value(instance, &v, 11);
    // Index 11 is out of range, so v keeps the 1.0 set above.
    EXPECT_EQ(v, 1.0);
    module_.set_param_value(nullptr, &v, 0);
    module_.get_param_value(nullptr, &v, 0);
    // The output points at a single double, so an update on a null instance must write nothing at
    // all.
    module_.update(nullptr, 0.0, reinterpret_cast<const uint32_t*>(picture_.bytes.data()),
                   reinterpret_cast<uint32_t*>(&v));
    module_.destruct(nullptr);
    EXPECT_TRUE(SameRgba(before, Update(instance, picture_)));
    module_.destruct(instance);
}

TEST_F(Filter, SizesThatCannotBeHadGiveNoInstance) {
    ASSERT_TRUE(module_.loaded());
    const struct {
        unsigned width, height;
    } sizes[] = {
        {UINT_MAX, UINT_MAX},  // its bytes overflow 64 bits
        {1u << 31, 8},         // wider than a 32-bit world
        {8, 1u << 31},         // taller than a 32-bit world
        {1u << 29, 8},         // rows longer than 32-bit row bytes
        {8, (1u << 31) - 1},   // one strip's runs: 32 GB cannot be had
    };
    for (const auto& size : sizes) {
        f0r_instance_t instance = module_.construct(size.width, size.height);
        EXPECT_EQ(instance, nullptr) << size.width << "x" << size.height;
        // A failed construct returns null, which destruct must accept.
        module_.destruct(instance);
    }
}

TEST_F(Filter, NullOrZeroSizeFramesChangeNothing) {
    ASSERT_TRUE(module_.loaded());
    // Filled with 0x5A so any write shows. 64 bytes would hold an 8x2 frame, yet zero-size frames
    // must write none of it.
    const std::vector<uint8_t> untouched(64, 0x5A);
    std::vector<uint8_t> in(64, 0xFF);
    for (const auto& size : {std::pair<unsigned, unsigned>{0, 0}, {0, 8}, {8, 0}}) {
        f0r_instance_t instance = module_.construct(size.first, size.second);
        // Zero sizes still give an instance; only its updates do nothing.
        ASSERT_NE(instance, nullptr) << size.first << "x" << size.second;
        std::vector<uint8_t> out = untouched;
        module_.update(instance, 0.0, reinterpret_cast<const uint32_t*>(in.data()),
                       reinterpret_cast<uint32_t*>(out.data()));
        EXPECT_EQ(out, untouched);
        module_.destruct(instance);
    }

    f0r_instance_t instance = module_.construct(48, 40);
    ASSERT_NE(instance, nullptr);
    std::vector<uint8_t> out(picture_.bytes.size(), 0x5A);
    const std::vector<uint8_t> before = out;
    // A null input must leave the output buffer as it was.
    module_.update(instance, 0.0, nullptr, reinterpret_cast<uint32_t*>(out.data()));
    EXPECT_EQ(out, before);
    // A null output must be ignored without a crash; there is nothing to compare.
    module_.update(instance, 0.0, reinterpret_cast<const uint32_t*>(picture_.bytes.data()),
                   nullptr);
    module_.destruct(instance);
}

// Every mode in both directions and both scan orders, at strip widths from
// one pixel to wider than the frame, with borders thinner and thicker than
// half a strip, against the host plug-in: the filter paints only what its
// mode reads, each pixel once, and must still give the same pixels. Every
// other case paints in place.
TEST_F(Filter, EveryModeAndShapeMatchesTheHostPlugin) {
    ASSERT_TRUE(module_.loaded());
    const char* const modes[] = {"rgb", "luminance", "hue", "lightness", "saturation"};
    const int widths[] = {1, 2, 3, 10, 45};
    const int thicknesses[] = {1, 2, 3};
    int index = 0;
    // 5 modes × 2 directions × 2 inverts × 5 widths gives 100 cases, numbered by index from 1.
    for (int mode = 1; mode <= 5; ++mode) {
        for (int direction = 1; direction <= 2; ++direction) {
            for (int invert = 0; invert <= 1; ++invert) {
                for (int width : widths) {
                    // index varies the rest: thickness cycles through 2, 3, 1; Minimum Length is 4
                    // on every fourth case; edge mode alternates; color invert flips every two
                    // cases. Case 1 is thickness 2, length 1, color edges, no color invert.
                    ++index;
                    const int thickness = thicknesses[index % 3];
                    const int min_length = index % 4 == 0 ? 4 : 1;
                    const int edge_mode = 1 + index % 2;
                    const int color_invert = (index / 2) % 2;
                    // The same shape twice: in frei0r units for the filter and in raw units for
                    // the reference. Threshold 0.05 is 5 percent, which is 5 << 16. Color 0.2,
                    // 0.6, 1.0 is 51, 153, 255.
                    const std::vector<Value> values = {
                        Number("Width", width / 10000.0),
                        Name("Direction", direction == 1 ? "horizontal" : "vertical"),
                        Number("Invert", invert),
                        Name("Mode", modes[mode - 1]),
                        Number("Threshold", 0.05),
                        Number("Edge Thickness", thickness / 100.0),
                        Name("Edge Mode", edge_mode == 1 ? "lightness" : "color"),
                        Color("Edge Color", 0.2f, 0.6f, 1.0f),
                        Number("Minimum Length", min_length / 1000.0),
                        Number("Color Invert", color_invert),
                    };
                    const std::vector<ControlSetting> controls = {
                        Raw("Width", width),
                        Raw("Direction", direction),
                        Raw("Invert", invert),
                        Raw("Mode", mode),
                        Raw("Threshold", 5 << 16),
                        Raw("Edge Thickness", thickness),
                        Raw("Edge Mode", edge_mode),
                        RawColor("Edge Color", 51, 153, 255),
                        Raw("Minimum Length", min_length),
                        Raw("Color Invert", color_invert),
                    };
                    SCOPED_TRACE(::testing::Message()
                                 << modes[mode - 1] << " direction " << direction << " invert "
                                 << invert << " width " << width << " thickness " << thickness
                                 << " minimum length " << min_length << " edge mode " << edge_mode
                                 << " color invert " << color_invert);
                    // Every third case uses the 37x29 picture. Because the in-place choice below
                    // depends on index % 2, both pictures are painted both ways.
                    const Rgba& input = index % 3 == 0 ? odd_picture_ : picture_;
                    f0r_instance_t instance = module_.construct(input.width, input.height);
                    ASSERT_NE(instance, nullptr);
                    for (const Value& value : values) Set(instance, value);
                    Rgba actual = input;
                    // Even cases write to a separate buffer. Odd cases pass the same buffer as
                    // input and output.
                    if (index % 2 == 0) {
                        actual = Update(instance, input);
                    } else {
                        module_.update(instance, 0.0,
                                       reinterpret_cast<const uint32_t*>(actual.bytes.data()),
                                       reinterpret_cast<uint32_t*>(actual.bytes.data()));
                    }
                    module_.destruct(instance);
                    EXPECT_TRUE(SameRgba(ReferenceRender(input, controls), actual));
                }
            }
        }
    }
}

// Each frame's strips on 1, 2 and 3 workers (OSTREL_FREI0R_WORKERS, read as
// an instance is made), on a size no strip width divides: the same pixels as
// the host plug-in, bit for bit, in every mode and shape, in place too.
TEST_F(Filter, AnyNumberOfWorkersPaintsTheSamePixels) {
    ASSERT_TRUE(module_.loaded());
    const char* const modes[] = {"rgb", "luminance", "hue", "lightness", "saturation"};
    // Starts from the 37x29 picture with its transparent pixels.
    const Rgba input = [this] {
        // Noise between the picture's runs: short runs, every conversion made.
        Rgba picture = odd_picture_;
        // A fixed-seed linear congruential step, so the noise is the same on every run.
        uint32_t state = 12345;
        // Steps of 8 bytes give every second pixel new RGB bytes from bits 8–31 of the state,
        // leaving alpha alone.
        for (size_t i = 0; i < picture.bytes.size(); i += 8) {
            state = state * 1664525u + 1013904223u;
            for (int c = 0; c < 3; ++c) picture.bytes[i + c] = uint8_t(state >> (8 * c + 8));
        }
        return picture;
    }();
    for (int mode = 1; mode <= 5; ++mode) {
        for (int direction = 1; direction <= 2; ++direction) {
            for (int width : {1, 2, 4, 10}) {
                // Only width 2 is inverted, so both invert settings appear in every mode and
                // direction.
                const int invert = width == 2 ? 1 : 0;
                const std::vector<Value> values = {
                    Number("Width", width / 10000.0),
                    Name("Direction", direction == 1 ? "horizontal" : "vertical"),
                    Number("Invert", invert), Name("Mode", modes[mode - 1]),
                    Number("Edge Thickness", (width == 10 ? 2 : 1) / 100.0)};
                const std::vector<ControlSetting> controls = {
                    Raw("Width", width), Raw("Direction", direction), Raw("Invert", invert),
                    Raw("Mode", mode), Raw("Edge Thickness", width == 10 ? 2 : 1)};
                // Rendered once per shape. Every worker count must match the same reference.
                const Rgba expected = ReferenceRender(input, controls);
                for (const char* workers : {"1", "2", "3"}) {
                    SCOPED_TRACE(::testing::Message()
                                 << modes[mode - 1] << " direction " << direction << " width "
                                 << width << " workers " << workers);
                    // The worker count is read only when an instance is constructed, so the
                    // variable is set just for construct and removed at once, keeping it from
                    // later tests.
                    ASSERT_EQ(setenv("OSTREL_FREI0R_WORKERS", workers, 1), 0);
                    f0r_instance_t instance = module_.construct(input.width, input.height);
                    unsetenv("OSTREL_FREI0R_WORKERS");
                    ASSERT_NE(instance, nullptr);
                    for (const Value& value : values) Set(instance, value);
                    // Frame after frame on the same threads.
                    EXPECT_TRUE(SameRgba(expected, Update(instance, input)));
                    // A second frame on the same instance, painted in place.
                    Rgba frame = input;
                    module_.update(instance, 0.0, reinterpret_cast<const uint32_t*>(frame.bytes.data()),
                                   reinterpret_cast<uint32_t*>(frame.bytes.data()));
                    EXPECT_TRUE(SameRgba(expected, frame));
                    module_.destruct(instance);
                }
            }
        }
    }
}

// Some hosts hand the same buffer in and out.
TEST_F(Filter, PaintsInPlace) {
    ASSERT_TRUE(module_.loaded());
    f0r_instance_t instance = module_.construct(48, 40);
    ASSERT_NE(instance, nullptr);
    Set(instance, Name("Direction", "vertical"));
    // The separate-buffer render is the reference for the in-place one.
    const Rgba expected = Update(instance, picture_);
    Rgba frame = picture_;
    module_.update(instance, 0.0, reinterpret_cast<const uint32_t*>(frame.bytes.data()),
                   reinterpret_cast<uint32_t*>(frame.bytes.data()));
    EXPECT_TRUE(SameRgba(expected, frame));
    module_.destruct(instance);
}

// Instances of different sizes and controls, two threads at once: each frame
// comes out as it does alone.
TEST_F(Filter, InstancesOnSeveralThreadsDoNotMeet) {
    ASSERT_TRUE(module_.loaded());
    struct Job {
        Rgba input;
        std::vector<Value> values;
        Rgba expected;
        // Each job's flag is written only by its own thread and read only after the join.
        bool all_same = true;
    };
    Job jobs[] = {
        {TestPicture(64, 48, 1), {Name("Mode", "hue"), Number("Width", 0.0002)}, {}},
        {TestPicture(40, 32, 2), {Name("Direction", "vertical"), Number("Invert", 1.0)}, {}},
    };
    // Each job's expected frame is rendered alone on this thread before any worker thread starts.
    for (Job& job : jobs) job.expected = Render(job.input, job.values);

    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        threads.emplace_back([this, &job] {
            f0r_instance_t instance = module_.construct(job.input.width, job.input.height);
            if (instance == nullptr) {
                job.all_same = false;
                return;
            }
            for (const Value& value : job.values) Set(instance, value);
            // Forty frames per instance, each compared whole. One mismatch clears the flag for
            // good.
            for (int i = 0; i < 40; ++i) {
                job.all_same =
                    job.all_same && Update(instance, job.input).bytes == job.expected.bytes;
            }
            module_.destruct(instance);
        });
    }
    // Joining first ensures both threads have finished writing before the flags are read.
    for (std::thread& thread : threads) thread.join();
    for (const Job& job : jobs) EXPECT_TRUE(job.all_same);
}

}  // namespace
