// ostrel:strata inside a program of our own, through libgegl as GIMP uses
// it: the properties as the effect's definition has them, and the inputs
// that a command line cannot easily make: an empty one, and one too large to
// render whole.
#include <gegl-paramspecs.h>
#include <gegl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effect_definition/controls.h"

namespace {

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::kControls;
using effect_definition::PopupEntries;

class GeglLibrary : public ::testing::Environment {
  public:
    void SetUp() override {
        g_setenv("GEGL_PATH", OSTREL_GEGL_DIR ":" OSTREL_GEGL_SYSTEM_DIR, TRUE);
        gegl_init(nullptr, nullptr);
    }
    void TearDown() override { gegl_exit(); }
};
const ::testing::Environment* const kGegl = ::testing::AddGlobalTestEnvironment(new GeglLibrary);

std::string PropertyName(const char* control_name) {
    std::string name;
    for (const char* c = control_name; *c != '\0'; ++c) {
        name += *c == ' ' ? '-' : static_cast<char>(g_ascii_tolower(*c));
    }
    return name;
}

// Messages logged while a test runs, whatever their domain.
class LoggedMessages {
  public:
    LoggedMessages() { handler_ = g_log_set_default_handler(Keep, &text_); }
    ~LoggedMessages() { g_log_set_default_handler(handler_, nullptr); }
    const std::string& text() const { return text_; }

  private:
    static void Keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer text) {
        *static_cast<std::string*>(text) += std::string(message) + "\n";
    }
    GLogFunc handler_;
    std::string text_;
};

TEST(GeglOperation, PropertiesAreTheControls) {
    ASSERT_TRUE(gegl_has_operation("ostrel:strata"));
    guint count = 0;
    GParamSpec** specs = gegl_operation_list_properties("ostrel:strata", &count);
    // The controls, and "failure", which is read-only and so no control.
    guint writable = 0;
    for (guint i = 0; i < count; ++i) {
        if (specs[i]->flags & G_PARAM_WRITABLE) ++writable;
    }
    EXPECT_EQ(writable, sizeof(kControls) / sizeof(kControls[0]));
    EXPECT_EQ(count, writable + 1);
    g_free(specs);
    GParamSpec* failure = gegl_operation_find_property("ostrel:strata", "failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(failure->flags & G_PARAM_WRITABLE);

    for (const ControlDefinition& control : kControls) {
        SCOPED_TRACE(control.name);
        const std::string name = PropertyName(control.name);
        GParamSpec* param_spec = gegl_operation_find_property("ostrel:strata", name.c_str());
        ASSERT_NE(param_spec, nullptr) << name;
        EXPECT_STREQ(g_param_spec_get_nick(param_spec), control.name);
        EXPECT_STREQ(g_param_spec_get_blurb(param_spec), control.hint);
        switch (control.kind) {
            case ControlKind::kSlider: {
                ASSERT_TRUE(GEGL_IS_PARAM_SPEC_INT(param_spec));
                const GParamSpecInt* range = G_PARAM_SPEC_INT(param_spec);
                EXPECT_EQ(range->minimum, control.valid_min);
                EXPECT_EQ(range->maximum, control.valid_max);
                EXPECT_EQ(range->default_value, control.dephault);
                EXPECT_EQ(GEGL_PARAM_SPEC_INT(param_spec)->ui_minimum, control.slider_min);
                EXPECT_EQ(GEGL_PARAM_SPEC_INT(param_spec)->ui_maximum, control.slider_max);
                break;
            }
            case ControlKind::kFixedSlider: {
                ASSERT_TRUE(GEGL_IS_PARAM_SPEC_DOUBLE(param_spec));
                const GParamSpecDouble* range = G_PARAM_SPEC_DOUBLE(param_spec);
                EXPECT_EQ(range->minimum * 65536, control.valid_min);
                EXPECT_EQ(range->maximum * 65536, control.valid_max);
                EXPECT_EQ(range->default_value * 65536, control.dephault);
                EXPECT_EQ(GEGL_PARAM_SPEC_DOUBLE(param_spec)->ui_maximum * 65536,
                          control.slider_max);
                EXPECT_EQ(GEGL_PARAM_SPEC_DOUBLE(param_spec)->ui_digits, control.precision);
                break;
            }
            case ControlKind::kPopup: {
                ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(param_spec));
                const GParamSpecEnum* choice = G_PARAM_SPEC_ENUM(param_spec);
                EXPECT_EQ(choice->default_value, control.dephault);
                const PopupEntries entries(control.choices);
                ASSERT_EQ(static_cast<int>(choice->enum_class->n_values), entries.Count());
                for (int number = 1; number <= entries.Count(); ++number) {
                    const GEnumValue* value = g_enum_get_value(choice->enum_class, number);
                    ASSERT_NE(value, nullptr) << number;
                    const effect_definition::EntryName entry = entries.Entry(number);
                    EXPECT_EQ(std::string(value->value_name),
                              std::string(entry.text, entry.length));
                    EXPECT_EQ(std::string(value->value_nick),
                              std::string(g_ascii_strdown(entry.text, entry.length)));
                }
                break;
            }
            case ControlKind::kCheckbox:
                ASSERT_TRUE(G_IS_PARAM_SPEC_BOOLEAN(param_spec));
                EXPECT_FALSE(G_PARAM_SPEC_BOOLEAN(param_spec)->default_value);
                break;
            case ControlKind::kColor: {
                ASSERT_TRUE(g_type_is_a(param_spec->value_type, GEGL_TYPE_COLOR));
                guint8 rgba[4] = {};
                gegl_color_get_pixel(gegl_param_spec_color_get_default(param_spec),
                                     babl_format("R'G'B'A u8"), rgba);
                EXPECT_EQ(rgba[0], control.color.red);
                EXPECT_EQ(rgba[1], control.color.green);
                EXPECT_EQ(rgba[2], control.color.blue);
                break;
            }
        }
    }
}

TEST(GeglOperation, OutOfRangeValuesAreClampedSilently) {
    LoggedMessages messages;
    GeglNode* graph = gegl_node_new();
    GeglNode* node = gegl_node_new_child(graph, "operation", "ostrel:strata", nullptr);
    gegl_node_set(node, "width", -5, "minimum-length", 5000, "threshold", 1e9, "edge-lightness",
                  -1.0, "direction", 7, nullptr);
    gint width = 0, minimum_length = 0, direction = 0;
    gdouble threshold = 0, edge_lightness = 0;
    gegl_node_get(node, "width", &width, "minimum-length", &minimum_length, "threshold", &threshold,
                  "edge-lightness", &edge_lightness, "direction", &direction, nullptr);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(minimum_length, 1000);
    EXPECT_EQ(threshold, 100.0);
    EXPECT_EQ(edge_lightness, 0.0);
    EXPECT_EQ(direction, 1);  // an enum value that is none: the default
    EXPECT_EQ(messages.text(), "");
    g_object_unref(graph);
}

// NaN passes GObject's range check; the operation takes the default instead,
// with a warning, for the decimal properties and for a colour.
TEST(GeglOperation, NotANumberTakesTheDefault) {
    LoggedMessages messages;
    GeglNode* graph = gegl_node_new();
    GeglNode* node = gegl_node_new_child(graph, "operation", "ostrel:strata", nullptr);
    const gdouble nan_rgba[4] = {NAN, 0.5, 0.5, 1.0};
    GeglColor* nan_color = gegl_color_new(nullptr);
    gegl_color_set_pixel(nan_color, babl_format("R'G'B'A double"), nan_rgba);
    gegl_node_set(node, "threshold", 55.0, "edge-lightness", 3.0, nullptr);
    gegl_node_set(node, "threshold", NAN, "edge-lightness", -NAN, "edge-color", nan_color, nullptr);
    g_object_unref(nan_color);
    gdouble threshold = 0, edge_lightness = 0;
    GeglColor* color = nullptr;
    gegl_node_get(node, "threshold", &threshold, "edge-lightness", &edge_lightness, "edge-color",
                  &color, nullptr);
    EXPECT_EQ(threshold, 10.0);
    EXPECT_EQ(edge_lightness, 1.0);
    ASSERT_NE(color, nullptr);
    guint8 rgba[4] = {};
    gegl_color_get_pixel(color, babl_format("R'G'B'A u8"), rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[2], 255);
    g_object_unref(color);
    for (const char* name : {"threshold", "edge-lightness", "edge-color"}) {
        EXPECT_NE(messages.text().find(std::string("ostrel:strata: ") + name), std::string::npos)
            << messages.text();
    }
    g_object_unref(graph);
}

// Renders `input` through the operation into a new buffer of the result.
GeglBuffer* Render(GeglBuffer* input) {
    GeglNode* graph = gegl_node_new();
    GeglNode* source =
        gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
    GeglNode* effect = gegl_node_new_child(graph, "operation", "ostrel:strata", nullptr);
    GeglBuffer* output = nullptr;
    GeglNode* sink =
        gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &output, nullptr);
    gegl_node_link_many(source, effect, sink, nullptr);
    gegl_node_process(sink);
    g_object_unref(graph);
    return output;
}

TEST(GeglOperation, EmptyInputGivesEmptyOutput) {
    LoggedMessages messages;
    const GeglRectangle nothing = {3, 4, 0, 0};
    GeglBuffer* input = gegl_buffer_new(&nothing, babl_format("R'G'B'A u16"));
    GeglBuffer* output = Render(input);
    // GEGL hands a sink no buffer at all for an empty result.
    if (output != nullptr) {
        EXPECT_TRUE(gegl_rectangle_is_empty(gegl_buffer_get_extent(output)));
        g_object_unref(output);
    }
    // GEGL's sink says it was asked to process nothing, with a pass-through
    // operation as with any other; the operation itself has nothing to say.
    EXPECT_EQ(messages.text().find("ostrel"), std::string::npos) << messages.text();
    g_object_unref(input);
}

// Far larger than any machine's memory, but an empty buffer costs none: the
// operation must refuse it with a message before allocating anything, and
// leave the output transparent.
TEST(GeglOperation, TooLargeFailsWithAMessage) {
    LoggedMessages messages;
    const GeglRectangle huge = {0, 0, 200000, 200000};
    GeglBuffer* input = gegl_buffer_new(&huge, babl_format("R'G'B'A float"));
    GeglNode* graph = gegl_node_new();
    GeglNode* source =
        gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
    GeglNode* effect = gegl_node_new_child(graph, "operation", "ostrel:strata", nullptr);
    gegl_node_link(source, effect);
    const GeglRectangle corner = {0, 0, 8, 8};
    std::vector<float> pixels(8 * 8 * 4, 1.0f);
    gegl_node_blit(effect, 1.0, &corner, babl_format("R'G'B'A float"), pixels.data(),
                   GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
    EXPECT_NE(messages.text().find("200000x200000 image is too large"), std::string::npos)
        << messages.text();
    for (float value : pixels) ASSERT_EQ(value, 0.0f);
    // What a program applying the operation reads to refuse the result.
    gchar* failure = nullptr;
    gegl_node_get(effect, "failure", &failure, nullptr);
    EXPECT_STREQ(failure, "a 200000x200000 image is too large to render whole in memory");
    g_free(failure);

    // The same node on an input that fits: no failure is left over.
    const GeglRectangle small = {0, 0, 8, 8};
    GeglBuffer* fits = gegl_buffer_new(&small, babl_format("R'G'B'A float"));
    gegl_node_set(source, "buffer", fits, nullptr);
    gegl_node_blit(effect, 1.0, &corner, babl_format("R'G'B'A float"), pixels.data(),
                   GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
    gegl_node_get(effect, "failure", &failure, nullptr);
    EXPECT_STREQ(failure, "");
    g_free(failure);
    g_object_unref(fits);
    g_object_unref(graph);
    g_object_unref(input);
}

}  // namespace

// The Edge Color is the colour chosen, in whatever model the buffer holds:
// its 8-bit values as typed in a perceptual buffer, and the same colour in
// linear light in a linear one, so that the border looks the same in both.
TEST(GeglOperation, EdgeColorIsTheColourChosenInTheBuffersModel) {
    struct Case {
        const char* format;
        guint8 expected_red;  // of #808080
    };
    // sRGB's 0x80 is 21.6% in linear light: 55 of 255.
    const Case cases[] = {{"R'G'B'A u8", 0x80}, {"RGBA u8", 55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const GeglRectangle area = {0, 0, 8, 8};
        GeglBuffer* input = gegl_buffer_new(&area, babl_format(c.format));
        const guint8 grey[4] = {40, 40, 40, 255};
        gegl_buffer_set_color_from_pixel(input, &area, grey, babl_format(c.format));

        GeglNode* graph = gegl_node_new();
        GeglNode* source =
            gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
        GeglColor* color = gegl_color_new("#808080");
        GeglNode* effect = gegl_node_new_child(graph, "operation", "ostrel:strata", "width", 8,
                                               "edge-mode", 2, "edge-color", color, nullptr);
        g_object_unref(color);
        gegl_node_link(source, effect);
        guint8 pixels[8 * 8 * 4] = {};
        gegl_node_blit(effect, 1.0, &area, babl_format(c.format), pixels, GEGL_AUTO_ROWSTRIDE,
                       GEGL_BLIT_DEFAULT);
        // One run fills the frame: its border is the edge colour, its inside
        // the run's own.
        EXPECT_EQ(pixels[0], c.expected_red);
        EXPECT_EQ(pixels[1], c.expected_red);
        EXPECT_EQ(pixels[3], 255);
        EXPECT_EQ(pixels[(3 * 8 + 3) * 4], 40);
        g_object_unref(graph);
        g_object_unref(input);
    }
}
