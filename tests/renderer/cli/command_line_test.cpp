// Option parsing against a list of control definitions. The definitions here
// are a fixture of each kind, not the effect's: the renderer must take
// whatever the effect registers.
#include "renderer/cli/command_line.h"

#include <gtest/gtest.h>

namespace ostrel_render {
namespace {

// Builds a ControlInfo with only its index, type and name set; every other field keeps the
// struct's own default unless the fixture below overrides it.
standin::ControlInfo Control(PF_ParamIndex index, PF_ParamType type, const char* name) {
    standin::ControlInfo info;
    info.index = index;
    info.type = type;
    info.name = name;
    return info;
}

// One control of each kind, at indices 1 to 6 in that order, so the tests can reach a kind by its
// position, as controls[0] to controls[5].
std::vector<ControlDescription> FixtureControls() {
    std::vector<ControlDescription> controls;
    // The valid range (1 to 10000) is wider than the slider range (1 to 100). The table accepts
    // "10000", so parsing is bounded by the valid range, and the listing shows both ranges.
    standin::ControlInfo size = Control(1, PF_Param_SLIDER, "Strip Size");
    size.valid_min = 1;
    size.valid_max = 10000;
    size.slider_min = 1;
    size.slider_max = 100;
    size.default_value = 10;
    controls.push_back(DescribeControl(size));

    // Fixed-point values are raw 16.16: 0x640000 = 100 × 65536 and 0xa0000 = 10 × 65536. Precision
    // 1 lists them as "0.0 to 100.0" and "10.0", and the percent display flag adds "percent".
    standin::ControlInfo amount = Control(2, PF_Param_FIX_SLIDER, "Amount");
    amount.valid_max = 0x640000;
    amount.slider_max = 0x640000;
    amount.default_value = 0xa0000;
    amount.precision = 1;
    amount.display_flags = PF_ValueDisplayFlag_PERCENT;
    controls.push_back(DescribeControl(amount));

    // Here the valid maximum (5.0) exceeds the slider maximum (2.0, 0x20000), and "--gain 5" is
    // accepted. Precision 2 lists "0.00 to 5.00" and the default as "1.00".
    standin::ControlInfo gain = Control(3, PF_Param_FIX_SLIDER, "Gain");
    gain.valid_max = 0x50000;
    gain.slider_max = 0x20000;
    gain.default_value = 0x10000;
    gain.precision = 2;
    controls.push_back(DescribeControl(gain));

    standin::ControlInfo side = Control(4, PF_Param_POPUP, "Side");
    side.choices = {"Left", "Right"};
    side.default_value = 1;
    controls.push_back(DescribeControl(side));

    standin::ControlInfo flip = Control(5, PF_Param_CHECKBOX, "Flip");
    // The disabled UI flag is what makes this control greyed_out in its description and "greyed
    // out" in the listing.
    flip.ui_flags = PF_PUI_DISABLED;
    controls.push_back(DescribeControl(flip));

    standin::ControlInfo tint = Control(6, PF_Param_COLOR, "Tint");
    // Fields are alpha, red, green, blue: an opaque alpha with red 255, green 128 and blue 0
    // formats as "#ff8000".
    tint.default_color = PF_Pixel{255, 255, 128, 0};
    controls.push_back(DescribeControl(tint));
    return controls;
}

// Describes the fixture afresh on each call. Some tests pass the same CommandLine to several
// calls, and check only what the latest parse sets.
Outcome Parse(std::vector<std::string> arguments, CommandLine* line) {
    return ParseCommandLine(arguments, FixtureControls(), line);
}

// The option name is the control name lowercased with spaces turned to hyphens, as "Strip Size"
// gives "--strip-size".
TEST(ControlDescriptions, ComeFromTheDefinitions) {
    const std::vector<ControlDescription> controls = FixtureControls();
    EXPECT_EQ(controls[0].option, "--strip-size");
    EXPECT_EQ(controls[0].kind, ControlKind::kInteger);
    EXPECT_EQ(controls[0].default_value, 10);
    EXPECT_EQ(controls[1].kind, ControlKind::kFixed);
    EXPECT_TRUE(controls[1].percent);
    EXPECT_EQ(controls[3].choices, (std::vector<std::string>{"Left", "Right"}));
    EXPECT_TRUE(controls[4].greyed_out);
    EXPECT_FALSE(controls[0].greyed_out);
    EXPECT_EQ(FormatColor(controls[5].default_color), "#ff8000");
}

// value is the raw stored integer: the 16.16 number for fixed sliders, and the 1-based choice for
// popups.
struct ValueCase {
    std::string option;
    std::string text;
    bool accepted;
    A_long value;  // raw, when accepted
};

// Lets gtest print a failing case as its option and quoted text.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.option << " \"" << c.text << "\""; }

class ControlValues : public ::testing::TestWithParam<ValueCase> {};

// The value is a separate argument after its option, followed by the two file names. An accepted
// case must leave exactly one control value. A refused one must end with the usage status, with a
// message naming the control and its DescribeValidValues text.
TEST_P(ControlValues, AreStoredAsTheEffectStoresThemOrRefusedNamingTheRange) {
    const ValueCase& c = GetParam();
    CommandLine line;
    const Outcome outcome = Parse({c.option, c.text, "in.png", "out.png"}, &line);
    if (c.accepted) {
        ASSERT_TRUE(outcome.ok()) << outcome.message;
        ASSERT_EQ(line.controls.size(), 1u);
        EXPECT_EQ(line.controls[0].value, c.value);
        return;
    }
    EXPECT_EQ(outcome.status, kExitUsage);
    const std::vector<ControlDescription> controls = FixtureControls();
    for (const ControlDescription& control : controls) {
        if (control.option != c.option) continue;
        EXPECT_NE(outcome.message.find(control.name), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find(DescribeValidValues(control)), std::string::npos)
            << outcome.message;
    }
}

// Cases are named by their index. Integers refuse a fraction, an exponent, spaces and a trailing
// text; fixed values take an exponent but no hex or "%". As examples, "10.5" gives 10.5 × 65536 =
// 688128, and "-0.000007" gives -0.46, which rounds to 0 and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlValues,
    ::testing::Values(
        ValueCase{"--strip-size", "1", true, 1}, ValueCase{"--strip-size", "10000", true, 10000},
        ValueCase{"--strip-size", "0", false, 0}, ValueCase{"--strip-size", "10001", false, 0},
        ValueCase{"--strip-size", "-1", false, 0},
        ValueCase{"--strip-size", "99999999999999999999", false, 0},
        ValueCase{"--strip-size", "", false, 0}, ValueCase{"--strip-size", "5x", false, 0},
        ValueCase{"--strip-size", " 5", false, 0}, ValueCase{"--strip-size", "5.0", false, 0},
        ValueCase{"--strip-size", "1e3", false, 0},
        // Fixed point: judged as llround(X * 65536) against the raw limits.
        ValueCase{"--amount", "0", true, 0}, ValueCase{"--amount", "100", true, 0x640000},
        ValueCase{"--amount", "10.5", true, 688128}, ValueCase{"--amount", "1e1", true, 655360},
        ValueCase{"--amount", "100.000007", true, 0x640000},  // 6553600.46 stores as 6553600
        ValueCase{"--amount", "100.000008", false, 0},        // 6553600.52 stores as 6553601
        ValueCase{"--amount", "-0.000007", true, 0}, ValueCase{"--amount", "-0.000008", false, 0},
        ValueCase{"--amount", "nan", false, 0}, ValueCase{"--amount", "inf", false, 0},
        ValueCase{"--amount", "-inf", false, 0}, ValueCase{"--amount", "", false, 0},
        ValueCase{"--amount", "10%", false, 0}, ValueCase{"--amount", "1e400", false, 0},
        // Too small for a double: stored as 0, which is in range.
        ValueCase{"--amount", "1e-400", true, 0}, ValueCase{"--amount", "-1e-400", true, 0},
        ValueCase{"--amount", "0x10", false, 0}, ValueCase{"--gain", "5", true, 0x50000},
        ValueCase{"--gain", "2.5", true, 0x28000}, ValueCase{"--gain", "5.01", false, 0},
        ValueCase{"--side", "left", true, 1}, ValueCase{"--side", "RIGHT", true, 2},
        ValueCase{"--side", "Right", true, 2}, ValueCase{"--side", "up", false, 0},
        ValueCase{"--side", "", false, 0}, ValueCase{"--side", "2", false, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each refused colour must end with the usage status and name the control "Tint". Each accepted
// one is compared field by field.
TEST(ColourValues, AreSixHexDigitsWithOptionalHashAndOpaqueAlpha) {
    struct Case {
        const char* text;
        bool accepted;
        PF_Pixel color;
    };
    // Hex digits are read in either case and the '#' is optional. The alpha always comes out 255,
    // as the "000000" case shows.
    const Case cases[] = {{"ff8000", true, {255, 255, 128, 0}},
                          {"#FF8000", true, {255, 255, 128, 0}},
                          {"000000", true, {255, 0, 0, 0}},
                          {"ff800", false, {}},
                          {"#ff80001", false, {}},
                          {"gg0000", false, {}},
                          {"", false, {}},
                          {"#", false, {}},
                          {"ff 800", false, {}}};
    for (const Case& c : cases) {
        CommandLine line;
        const Outcome outcome = Parse({"--tint", c.text, "in.png", "out.png"}, &line);
        if (!c.accepted) {
            EXPECT_EQ(outcome.status, kExitUsage) << c.text;
            EXPECT_NE(outcome.message.find("Tint"), std::string::npos) << outcome.message;
            continue;
        }
        ASSERT_TRUE(outcome.ok()) << c.text << ": " << outcome.message;
        const PF_Pixel& got = line.controls.at(0).color;
        EXPECT_EQ(got.alpha, c.color.alpha);
        EXPECT_EQ(got.red, c.color.red);
        EXPECT_EQ(got.green, c.color.green);
        EXPECT_EQ(got.blue, c.color.blue);
    }
}

// The flag consumes no argument, so "in.png" that follows it is the input. Its presence stores 1,
// and a value given with '=' is refused.
TEST(CommandLineTest, ACheckboxIsAFlagThatTakesNoValue) {
    CommandLine line;
    ASSERT_TRUE(Parse({"--flip", "in.png", "out.png"}, &line).ok());
    ASSERT_EQ(line.controls.size(), 1u);
    EXPECT_EQ(line.controls[0].index, 5);
    EXPECT_EQ(line.controls[0].value, 1);
    EXPECT_EQ(line.input, "in.png");
    EXPECT_EQ(Parse({"--flip=1", "in.png", "out.png"}, &line).status, kExitUsage);
}

// Both occurrences are kept in order, so applying them in sequence leaves the later value, 7.
TEST(CommandLineTest, ValuesMayFollowAnEqualsSignAndLaterOnesWin) {
    CommandLine line;
    ASSERT_TRUE(Parse({"--strip-size=3", "in.png", "--strip-size", "7", "out.png"}, &line).ok());
    ASSERT_EQ(line.controls.size(), 2u);
    EXPECT_EQ(line.controls.back().value, 7);
    EXPECT_EQ(line.output, "out.png");
}

// "#" and "%04d" both pad frame 2 to four digits. An unset memory limit reads 0, and an unset
// allow_lossy reads false.
TEST(CommandLineTest, RenderingOptions) {
    CommandLine line;
    ASSERT_TRUE(
        Parse({"--depth", "16", "--downsample", "3", "--jobs", "4", "--quiet", "--skip-bad-frames",
               "--plugin", "/x/e.so", "--frames", "1-3", "in.#.png", "out.%04d.exr"},
              &line)
            .ok());
    EXPECT_EQ(line.depth, 16);
    EXPECT_EQ(line.downsample, 3);
    EXPECT_EQ(line.jobs, 4);
    EXPECT_TRUE(line.quiet);
    EXPECT_TRUE(line.skip_bad_frames);
    EXPECT_EQ(line.plugin, "/x/e.so");
    EXPECT_TRUE(line.sequence);
    EXPECT_EQ(line.frames.Count(), 3);
    EXPECT_EQ(line.input_pattern.NameOf(2), "in.0002.png");
    EXPECT_EQ(line.output_pattern.NameOf(2), "out.0002.exr");
    EXPECT_EQ(line.memory_limit, 0u);
    EXPECT_FALSE(line.allow_lossy);

    // Suffixes are binary powers in either case, with an optional "iB": "512M" is 512 × 2^20 =
    // 536870912.
    for (const auto& size :
         std::vector<std::pair<std::string, uint64_t>>{{"1048576", 1048576},
                                                       {"512M", 512ull << 20},
                                                       {"2g", 2ull << 30},
                                                       {"3GiB", 3ull << 30},
                                                       {"1T", 1ull << 40},
                                                       {"4096K", 4096ull << 10}}) {
        ASSERT_TRUE(
            Parse({"--memory-limit", size.first, "--allow-lossy", "in.png", "out.jpg"}, &line).ok())
            << size.first;
        EXPECT_EQ(line.memory_limit, size.second) << size.first;
        EXPECT_TRUE(line.allow_lossy);
    }
}

// Each case must end with the usage status and put its named text in the message. For example, a
// missing value names the control ("Strip Size"), a third file name names itself, and an
// --downsample beyond int range names the range "1 to 2147483647". A doubled sign is refused
// everywhere.
TEST(CommandLineTest, RefusesBadUsageNamingTheOption) {
    struct Case {
        std::vector<std::string> arguments;
        const char* named;
    };
    const Case cases[] = {
        {{"--depth", "12", "in.png", "out.png"}, "--depth"},
        {{"--depth", "", "in.png", "out.png"}, "--depth"},
        {{"--downsample", "0", "in.png", "out.png"}, "--downsample"},
        {{"--downsample", "2.5", "in.png", "out.png"}, "--downsample"},
        {{"--downsample", "2147483648", "in.png", "out.png"}, "1 to 2147483647"},
        {{"--memory-limit", "1000", "in.png", "out.png"}, "--memory-limit"},
        {{"--memory-limit", "12Q", "in.png", "out.png"}, "--memory-limit"},
        {{"--memory-limit", "99999999999T", "in.png", "out.png"}, "--memory-limit"},
        {{"--allow-lossy=1", "in.png", "out.png"}, "--allow-lossy"},
        {{"--frames", "1-3", "in.#.png", "out.%0999d.png"}, "digits"},
        {{"--jobs", "0", "in.png", "out.png"}, "--jobs"},
        {{"--bogus", "in.png", "out.png"}, "--bogus"},
        {{"-x", "in.png", "out.png"}, "-x"},
        {{"--quiet=yes", "in.png", "out.png"}, "--quiet"},
        {{"in.png", "out.png", "--strip-size"}, "Strip Size"},
        {{"in.png"}, "OUTPUT"},
        {{"a.png", "b.png", "c.png"}, "c.png"},
        {{"--frames", "1-3", "in.png", "out.#.png"}, "INPUT"},
        {{"--frames", "1-3", "in.#.png", "out.png"}, "OUTPUT"},
        {{"--depth", "+-16", "in.png", "out.png"}, "--depth"},
        {{"--jobs", "++2", "in.png", "out.png"}, "--jobs"},
        {{"--downsample", "+", "in.png", "out.png"}, "--downsample"},
        {{"--memory-limit", "+-1G", "in.png", "out.png"}, "--memory-limit"},
        {{"--strip-size", "+ 3", "in.png", "out.png"}, "Strip Size"},
        {{"--amount", "+-3", "in.png", "out.png"}, "Amount"},
        {{"--frames", "1-+-3", "in.#.png", "out.#.png"}, "--frames"},
        {{"--frames", "3-1", "in.#.png", "out.#.png"}, "--frames"},
    };
    for (const Case& c : cases) {
        CommandLine line;
        const Outcome outcome = Parse(c.arguments, &line);
        EXPECT_EQ(outcome.status, kExitUsage) << c.named;
        EXPECT_NE(outcome.message.find(c.named), std::string::npos) << outcome.message;
    }
}

// One leading '+' is allowed on every number, including each part of a frame range: "+1-+7x+3"
// steps by 3 to give 1, 4, 7. ".5" stores 0.5 × 65536 = 32768.
TEST(CommandLineTest, NumbersMayCarryALeadingPlus) {
    CommandLine line;
    ASSERT_TRUE(Parse({"--depth", "+16", "--downsample", "+3", "--jobs=+2", "--memory-limit",
                       "+512M", "--strip-size", "+7", "--amount", "+.5", "--frames", "+1-+7x+3",
                       "in.#.png", "out.#.png"},
                      &line)
                    .ok());
    EXPECT_EQ(line.depth, 16);
    EXPECT_EQ(line.downsample, 3);
    EXPECT_EQ(line.jobs, 2);
    EXPECT_EQ(line.memory_limit, 512ull << 20);
    ASSERT_EQ(line.controls.size(), 2u);
    EXPECT_EQ(line.controls[0].value, 7);
    EXPECT_EQ(line.controls[1].value, 32768);  // 0.5 as 16.16
    EXPECT_EQ(line.frames.Count(), 3);         // 1, 4, 7
}

// A pattern means something only in a sequence: otherwise "@" and "#" are
// characters of a file name like any other.
TEST(CommandLineTest, WithoutFramesANameIsAFileName) {
    CommandLine line;
    // The output holds both a "#" and a "%04d", two patterns that ParseFramePattern refuses.
    // Without --frames it passes as a plain name.
    ASSERT_TRUE(Parse({"icon@2x.png", "out#1%04d.png"}, &line).ok());
    EXPECT_FALSE(line.sequence);
    EXPECT_EQ(line.input, "icon@2x.png");
    EXPECT_EQ(line.output, "out#1%04d.png");
}

TEST(CommandLineTest, NegativeNumbersAreValuesAndDoubleDashEndsOptions) {
    CommandLine line;
    // "-1" is taken as the gain's value rather than as an option, and is then refused as out of
    // range.
    const Outcome outcome = Parse({"--gain", "-1", "in.png", "out.png"}, &line);
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_NE(outcome.message.find("out of range"), std::string::npos) << outcome.message;
    // After "--", arguments beginning with dashes are file names, not options.
    ASSERT_TRUE(Parse({"--", "-in.png", "--out.png"}, &line).ok());
    EXPECT_EQ(line.input, "-in.png");
    EXPECT_EQ(line.output, "--out.png");
}

// What ostrel-farm hands its tasks: each option once, as the parser took
// it, whichever way it was written; a value that looks like an option or a
// file stays the option's, and the files are not options.
TEST(CommandLineTest, KeepsEveryOptionAsReadForAProgramThatHandsTheLineOn) {
    CommandLine line;
    ASSERT_TRUE(Parse({"--frames", "1-3", "-h", "in.#.png", "--flip", "--codec", "--crf",
                       "--frames=5,7", "--strip-size", "4", "--", "--out.#.png"},
                      &line)
                    .ok());
    // "-h" is recorded under its long name. "--codec" takes the following "--crf" as its value.
    // "--" and the file names are not recorded.
    const std::vector<std::vector<std::string>> expected = {
        {"--frames", "1-3", "value"}, {"--help", "", "flag"},     {"--flip", "", "flag"},
        {"--codec", "--crf", "value"}, {"--frames", "5,7", "value"}, {"--strip-size", "4", "value"},
    };
    std::vector<std::vector<std::string>> got;
    // Each entry is flattened to its name, its value and its kind so the whole list compares in
    // one expectation.
    for (const CommandLine::GivenOption& option : line.options)
        got.push_back({option.name, option.value, option.flag ? "flag" : "value"});
    EXPECT_EQ(got, expected);
    // frames_text holds the last --frames value given.
    EXPECT_EQ(line.frames_text, "5,7");
}

TEST(CommandLineTest, HelpListAndPluginAreFoundBeforeTheControlsAreKnown) {
    // These scans read the raw arguments without any control definitions, so an unknown "--width"
    // does not stop them, while "--" ends the search.
    EXPECT_TRUE(AsksForHelp({"--width", "3", "--help"}));
    EXPECT_TRUE(AsksForHelp({"-h"}));
    EXPECT_FALSE(AsksForHelp({"--", "--help"}));
    // A plugin name without a slash gets "./" put before it. A name with a directory is left as it
    // is, and an empty string means no --plugin was given.
    EXPECT_EQ(FindPluginOption({"--plugin", "a.so", "in", "out"}), "./a.so");
    EXPECT_EQ(FindPluginOption({"--plugin=b.so"}), "./b.so");
    EXPECT_EQ(FindPluginOption({"--plugin", "lib/c.so"}), "lib/c.so");
    EXPECT_EQ(FindPluginOption({"in", "out"}), "");
    CommandLine line;
    // "--list-params" alone parses, with no file names.
    ASSERT_TRUE(Parse({"--list-params"}, &line).ok());
    EXPECT_TRUE(line.list_params);
}

TEST(ListingControls, ShowsKindRangesDefaultsAndGreyedState) {
    // The listing shows the value placeholder for each kind (N, X, RRGGBB) and a popup's choices
    // lowercased and joined by "|".
    const std::string listing = ListControls("Fixture", FixtureControls());
    for (const char* expected :
         {"--strip-size N", "1 to 10000", "1 to 100", "--amount X", "percent", "0.0 to 100.0",
          "10.0", "0.00 to 5.00", "0.00 to 2.00", "1.00", "left|right", "--flip", "greyed out",
          "#ff8000", "--tint RRGGBB"}) {
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    }
}

}  // namespace
}  // namespace ostrel_render
