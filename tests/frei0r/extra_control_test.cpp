// The filter and the editors' descriptions built from a definition with one
// control more, "Extra Spacing" (tests/support/extra_control.inc), which no
// binding names: frei0r lists it with its hint and range, keeps its value, and
// renders as the real filter does (the engine does not read it); Kdenlive and
// Shotcut get it with its hint, unit and rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/frei0r/support.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace {

using ostrel_frei0r_test::Frei0rModule;

// The definition's hint for Extra Spacing. It must open the frei0r explanation verbatim and appear
// as Kdenlive's comment.
constexpr const char* kHint = "A length the tests add, which the effect ignores";

TEST(ExtraControl, IsTheLastParameterWithItsHintAndRange) {
    Frei0rModule real;
    Frei0rModule extra(OSTREL_EXTRA_FREI0R_MODULE);
    ASSERT_TRUE(real.loaded() && extra.loaded());
    f0r_plugin_info_t before{}, after{};
    real.get_plugin_info(&before);
    extra.get_plugin_info(&after);
    // The extra module has exactly one parameter more than the real one, so the new control's
    // index is before.num_params, the last one.
    ASSERT_EQ(after.num_params, before.num_params + 1);
    f0r_param_info_t info{};
    extra.get_param_info(&info, before.num_params);
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, "Extra Spacing");
    EXPECT_EQ(info.type, F0R_PARAM_DOUBLE);
    // The explanation is the hint followed by the range and the mapping. Under v = pixels / 40, a
    // value of 1 is 40 pixels.
    EXPECT_EQ(std::string(info.explanation),
              std::string(kHint) + " (from 0 to 40: v = pixels / 40)");

    f0r_instance_t instance = extra.construct(16, 16);
    ASSERT_NE(instance, nullptr);
    // -1 lies outside the control's range, so a get that writes nothing cannot pass the default
    // check below.
    double v = -1;
    extra.get_param_value(instance, &v, before.num_params);
    EXPECT_DOUBLE_EQ(v, 7.0 / 40.0);  // the default
    // 0.25 is 10 pixels under v = pixels / 40. It must read back unchanged.
    double set = 0.25;
    extra.set_param_value(instance, &set, before.num_params);
    extra.get_param_value(instance, &v, before.num_params);
    EXPECT_DOUBLE_EQ(v, 0.25);
    extra.destruct(instance);
}

// With Extra Spacing at its default of 7 pixels, the extra module's frame must equal the real
// module's frame bit for bit, since the engine never reads the control.
TEST(ExtraControl, FramesAreTheRealFiltersFrames) {
    Frei0rModule real;
    Frei0rModule extra(OSTREL_EXTRA_FREI0R_MODULE);
    ASSERT_TRUE(real.loaded() && extra.loaded());
    constexpr int kSize = 32;
    const ostrel_frei0r_test::Rgba picture = ostrel_frei0r_test::TestPicture(kSize, kSize);
    std::vector<uint32_t> in(kSize * kSize), a(kSize * kSize), b(kSize * kSize);
    // Each RGBA pixel is 4 bytes, so the copy fills the uint32_t pixels exactly.
    std::memcpy(in.data(), picture.bytes.data(), in.size() * 4);
    // Both modules render the same input at time 0 with their defaults, each into its own output
    // vector.
    for (auto [module, out] : {std::pair{&real, &a}, std::pair{&extra, &b}}) {
        f0r_instance_t instance = module->construct(kSize, kSize);
        ASSERT_NE(instance, nullptr);
        module->update(instance, 0.0, in.data(), out->data());
        module->destruct(instance);
    }
    EXPECT_EQ(a, b);
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, so the find
// checks below fail with the text printed instead of stopping the run.
std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ExtraControl, EditorsGetItWithItsHintUnitAndRule) {
    ostrel_test::TemporaryDirectory out;
    // Runs the editor-description generator with the temporary directory as its output folder. It
    // writes the Kdenlive XML and the Shotcut QML under that folder.
    const ostrel_test::ProcessResult run =
        ostrel_test::RunProcess({OSTREL_EXTRA_EDITOR_DESCRIPTIONS, out.path()});
    // On failure, the generator's printed output is shown with the status.
    ASSERT_EQ(run.status, 0) << run.printed;
    const std::string kdenlive = Read(out.File("kdenlive/frei0r_ostrelstrata.xml"));
    // Each fragment must appear somewhere in the Kdenlive XML. factor 40 matches v = pixels / 40,
    // so Kdenlive shows whole pixels from 0 to 40 with a " px" suffix.
    for (const std::string& part :
         {std::string("<parameter name=\"Extra Spacing\" type=\"animated\""),
          std::string("max=\"40\" factor=\"40\" decimals=\"0\" suffix=\" px\""),
          "<comment>" + std::string(kHint) + "</comment>"}) {
        EXPECT_NE(kdenlive.find(part), std::string::npos) << part << " in:\n" << kdenlive;
    }
    const std::string ui = Read(out.File("shotcut/ostrelstrata/ui.qml"));
    const std::string meta = Read(out.File("shotcut/ostrelstrata/meta.qml"));
    EXPECT_NE(meta.find("property: 'Extra Spacing'"), std::string::npos) << meta;
    // Its row, greyed out unless Edge Mode (control 8) shows Color.
    const size_t row = ui.find("text: qsTr('Extra Spacing')");
    ASSERT_NE(row, std::string::npos) << ui;
    // Both searches start at the row's label, so the enable rule and suffix must come after it in
    // the QML, not in an earlier row.
    EXPECT_NE(ui.find("enabled: control8.currentIndex === 1", row), std::string::npos) << ui;
    EXPECT_NE(ui.find("suffix: ' px'", row), std::string::npos) << ui;
}

}  // namespace
