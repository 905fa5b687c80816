// The strip scan on tiny frames, at every depth: which pixels each run covers,
// borders and insets, edge colours, and how the scan meets the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/engine/scan_fixture.h"

namespace {

// The fills that the scan made, at any depth, in order.
std::vector<standin::CallRecord> FillsOf(const standin::Host& host) {
    // Fill, Fill16 and FillFloat are gathered together so one expectation holds at 8-bit, 16-bit
    // and float depth alike.
    std::vector<standin::CallRecord> fills;
    for (const standin::CallRecord& call : host.call_log()) {
        if (call.service == standin::Service::Fill || call.service == standin::Service::Fill16 ||
            call.service == standin::Service::FillFloat) {
            fills.push_back(call);
        }
    }
    return fills;
}

// An alias gives the typed suite its own name; TYPED_TEST_SUITE then runs each test once per type
// in PixelTypes.
template <typename Pixel>
using StripScanTest = ScanTest<Pixel>;
TYPED_TEST_SUITE(StripScanTest, PixelTypes);

// One geometry check: adjust edits the defaults, then a single Paint of input must give expected,
// one string per row.
struct GeometryCase {
    const char* what;
    std::function<void(RenderSettings&)> adjust;
    Picture input;
    Picture expected;
};

// Defaults: horizontal, forward, one-pixel strips, minimum length 1, RGB at
// 10 %, no border, Color edge mode.
const GeometryCase kGeometryCases[] = {
    {"a transparent middle line leaves the strip transparent",
     [](RenderSettings& s) { s.strip_width = 3; },
     {"RGB", "...", "WWW"},
     {"...", "...", "..."}},
    {"runs of similar colour fill the strip from the middle line alone",
     [](RenderSettings& s) { s.strip_width = 3; },
     {"xxxxx", "RrGBB", "xxxxx"},
     {"RRGBB", "RRGBB", "RRGBB"}},
    {"a transparent pixel ends a run and starts none",
     [](RenderSettings&) {},
     {"RR.RR"},
     {"RR.RR"}},
    {"a run stopping at the last position takes the last pixel",
     [](RenderSettings&) {},
     {"RRRRG"},
     {"RRRRR"}},
    {"candidates are compared with the run's first pixel, not their neighbour",
     [](RenderSettings& s) { s.mode = CompareLightness; },
     {"abcdd"},
     {"aaadd"}},
    {"forward, one pixel long",
     [](RenderSettings& s) { s.strip_width = 2; },
     {"x", "R"},
     {"R", "R"}},
    {"reverse, one pixel long: nothing painted",
     [](RenderSettings& s) {
         // Strip 2 on two rows reads its middle line, row 1; forward, the single pixel there
         // starts a run that fills both rows.
         s.strip_width = 2;
         // Reverse never starts a run at position 0, so a line one pixel long has nowhere to start
         // and nothing is painted.
         s.invert = 1;
     },
     {"x", "R"},
     {".", "."}},
    {"vertical forward, one pixel tall",
     [](RenderSettings& s) {
         // Vertical strips are columns, and their middle line is a column read top to bottom; here
         // column 1 holds the one R.
         s.direction = DirectionVertical;
         s.strip_width = 2;
     },
     {"xR"},
     {"RR"}},
    {"vertical reverse, one pixel tall: nothing painted",
     [](RenderSettings& s) {
         s.direction = DirectionVertical;
         s.strip_width = 2;
         s.invert = 1;
     },
     {"xR"},
     {".."}},
    {"any direction but 1 is vertical",
     [](RenderSettings& s) {
         // Direction 7 behaves as vertical: the three-column strip reads column 1, R r G B B,
         // where r joins R's run and each run spans all three columns.
         s.direction = 7;
         s.strip_width = 3;
     },
     {"xRx", "xrx", "xGx", "xBx", "xBx"},
     {"RRR", "RRR", "GGG", "BBB", "BBB"}},
    {"reverse never starts at position 0; the transparent stop pixel joins the run",
     [](RenderSettings& s) { s.invert = 1; },
     {"R.GG"},
     {".GGG"}},
    {"reverse paints the stop pixel with its run, then again as the next run's first",
     [](RenderSettings& s) { s.invert = 1; },
     {"BRGG"},
     {"RRGG"}},
    {"vertical reverse",
     [](RenderSettings& s) {
         // Reading up from the bottom: G at 3 takes 2 and 3; R at 1 stops at B at 0 and paints it
         // as part of its own run.
         s.direction = DirectionVertical;
         s.invert = 1;
     },
     {"B", "R", "G", "G"},
     {"R", "R", "G", "G"}},
    {"the minimum length runs over transparency",
     [](RenderSettings& s) { s.min_length = 10; },
     {"RRR.......GG"},
     {"RRRRRRRRRRGG"}},
    {"the minimum length in reverse",
     [](RenderSettings& s) {
         // In reverse the R run from 11 keeps going until ten pixels long, covering 2 to 11 over
         // the transparent pixels; G at 1 then takes 0 and 1.
         s.min_length = 10;
         s.invert = 1;
     },
     {"GG.......RRR"},
     {"GGRRRRRRRRRR"}},
    {"the minimum length in reverse, inside the frame over opaque pixels",
     [](RenderSettings& s) {
         s.min_length = 3;
         s.invert = 1;
     },
     // R at 7 stops at once and takes 4 to 7; B at 4 stops at 3 and takes 1
     // to 4; G at 1 reaches the start. Later runs cover earlier ones.
     {"GGGGBBWR"},
     {"GGBBBRRR"}},
    {"the minimum length stops at the frame's end",
     [](RenderSettings& s) { s.min_length = 10; },
     {"RG...."},
     {"RRRRRR"}},
    {"one-pixel strips: every line its own",
     [](RenderSettings&) {},
     {"RGG", "BWW"},
     {"RGG", "BWW"}},
    {"thickness 1 in strips 2 wide: border only",
     [](RenderSettings& s) {
         // A run 2 tall at thickness 1 is not taller than twice the border, so it has no interior
         // and is all edge.
         s.strip_width = 2;
         s.edge_thickness = 1;
     },
     {"RRGG", "RRGG"},
     {"eeee", "eeee"}},
    {"thickness 1: border round the interior",
     [](RenderSettings& s) {
         s.strip_width = 3;
         s.edge_thickness = 1;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"eeeee", "eRRRe", "eeeee"}},
    {"thickness 2 leaves a one-pixel interior in a 5 by 5 run",
     [](RenderSettings& s) {
         s.strip_width = 5;
         // 5 by 5 with a border of 2: 5 exceeds 2 × 2, so one pixel of interior remains.
         s.edge_thickness = 2;
     },
     {"xxxxx", "xxxxx", "RRRRR", "xxxxx", "xxxxx"},
     {"eeeee", "eeeee", "eeRee", "eeeee", "eeeee"}},
    {"Color Invert: the border shows the run colour, the interior the edge colour",
     [](RenderSettings& s) {
         s.strip_width = 3;
         s.edge_thickness = 1;
         // Color Invert swaps the two roles: the border takes the run's colour and the interior
         // Edge Color.
         s.color_invert = 1;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"RRRRR", "ReeeR", "RRRRR"}},
    {"Color Invert without a border paints the edge colour",
     [](RenderSettings& s) {
         s.strip_width = 3;
         // With no border the whole run is interior, and under Color Invert the interior is Edge
         // Color.
         s.color_invert = 1;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"eeeee", "eeeee", "eeeee"}},
    {"Edge Mode 0, which the popup does not name, paints Edge Color",
     [](RenderSettings& s) {
         s.strip_width = 3;
         s.edge_thickness = 1;
         // Edge mode 0, like 3 and INT32_MIN below, is handled as the Color mode, not as
         // Lightness.
         s.edge_mode = 0;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"eeeee", "eRRRe", "eeeee"}},
    {"Edge Mode 3, which the popup does not name, paints Edge Color",
     [](RenderSettings& s) {
         s.strip_width = 3;
         s.edge_thickness = 1;
         s.edge_mode = 3;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"eeeee", "eRRRe", "eeeee"}},
    {"Edge Mode INT32_MIN, which the popup does not name, paints Edge Color",
     [](RenderSettings& s) {
         s.strip_width = 3;
         s.edge_thickness = 1;
         s.edge_mode = INT32_MIN;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"eeeee", "eRRRe", "eeeee"}},
    {"the border takes the run's alpha, never Edge Color's",
     [](RenderSettings& s) {
         s.strip_width = 3;
         s.edge_thickness = 1;
     },
     {"xxxxx", "hhhhh", "xxxxx"},
     {"EEEEE", "EhhhE", "EEEEE"}},
    {"an unknown mode ends every run after its first pixel",
     [](RenderSettings& s) {
         // Mode 6 is never similar, even to an identical pixel, so each run is one pixel; a 1 by 3
         // run at thickness 1 has no interior.
         s.mode = 6;
         s.strip_width = 3;
         s.edge_thickness = 1;
     },
     {"xxxx", "RRRR", "xxxx"},
     {"eeee", "eeee", "eeee"}},
    {"the widest strip reads the clamped last line",
     [](RenderSettings& s) { s.strip_width = INT32_MAX; },
     {"xxx", "xxx", "RGG"},
     {"RGG", "RGG", "RGG"}},
    {"the thickest border leaves no interior",
     [](RenderSettings& s) {
         s.strip_width = 3;
         // INT32_MAX thickness: no run is wider and taller than twice it, so every pixel is edge.
         s.edge_thickness = INT32_MAX;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"eeeee", "eeeee", "eeeee"}},
    {"a negative thickness insets outward",
     [](RenderSettings& s) {
         s.strip_width = 3;
         // A negative thickness grows the inset rectangle, so the interior covers the whole run
         // and no edge shows.
         s.edge_thickness = INT32_MIN;
     },
     {"xxxxx", "RRRRR", "xxxxx"},
     {"RRRRR", "RRRRR", "RRRRR"}},
    {"the longest minimum length, forward",
     [](RenderSettings& s) { s.min_length = INT32_MAX; },
     {"RG.B"},
     {"RRRR"}},
    {"the longest minimum length, reverse",
     [](RenderSettings& s) {
         // Reverse with the longest minimum: the run from B at 3 reaches the frame start and
         // paints all four pixels B.
         s.min_length = INT32_MAX;
         s.invert = 1;
     },
     {"RG.B"},
     {"BBBB"}},
};

TYPED_TEST(StripScanTest, Geometry) {
    for (const GeometryCase& c : kGeometryCases) {
        SCOPED_TRACE(c.what);
        // Forget and fresh defaults for each case, so no count, log entry or setting leaks from
        // one case into the next.
        this->scan_.Forget();
        this->settings_ = DefaultSettings();
        c.adjust(this->settings_);
        this->SetInput(c.input);
        EXPECT_EQ(this->Paint(), PF_Err_NONE);
        EXPECT_EQ(this->OutputPicture(), c.expected);
    }
}

// Height 25 in strips of 10: middle lines 5, 15 and 24 (25 clamped), and the
// last strip's rectangles reach to 30.
TYPED_TEST(StripScanTest, StripsStartEveryWidthAndReportProgress) {
    // Every row is x except the three middle lines, so colour elsewhere can only come from a strip
    // filled from its middle line.
    Picture input(25, "xx");
    input[5] = "RR";
    input[15] = "GG";
    input[24] = "BB";
    this->SetInput(input);
    this->settings_.strip_width = 10;
    ASSERT_EQ(this->Paint(), PF_Err_NONE);

    Picture expected(25, "RR");
    for (int y = 10; y < 20; ++y) expected[y] = "GG";
    // Rows 20 to 24 belong to the last strip, cut off by the frame height.
    for (int y = 20; y < 25; ++y) expected[y] = "BB";
    EXPECT_EQ(this->OutputPicture(), expected);

    // One progress call per strip, made after the strip is painted, with done at that strip's
    // first row and total the frame height.
    const auto progress = this->host_.CallsOf(standin::Service::Progress);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0].done, 0);
    EXPECT_EQ(progress[1].done, 10);
    EXPECT_EQ(progress[2].done, 20);
    for (const standin::CallRecord& call : progress) EXPECT_EQ(call.total, 25);

    const auto fills = FillsOf(this->host_);
    ASSERT_EQ(fills.size(), 3u);
    // The last strip's rectangle is 20 to 20 + 10 = 30, passed to the fill although the frame ends
    // at 25.
    const A_long last_rect[4] = {0, 20, 2, 30};  // left, top, right, bottom
    EXPECT_TRUE(std::equal(last_rect, last_rect + 4, fills.back().rect));
}

// Every examined pixel costs two host conversions whatever the mode; the
// square root and the power are taken once per frame.
TYPED_TEST(StripScanTest, HostCallsPerFrame) {
    const struct {
        A_long mode;
        A_long edge_mode;
        int sqrt_calls;
        int hls_to_rgb_calls;  // one per run in Lightness edge mode
    } cases[] = {
        {CompareRgb, EdgeModeColor, 1, 0},
        {CompareHue, EdgeModeLightness, 0, 3},
        {CompareLuminance, EdgeModeColor, 0, 0},
    };
    // RGB, Hue and Luminance cover the one mode that needs the root and two that do not, plus both
    // edge modes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        this->scan_.Forget();
        this->settings_.mode = c.mode;
        this->settings_.edge_mode = c.edge_mode;
        // Runs R r | G | B B in every mode: R and r differ only a little.
        this->SetInput({"RrGBB"});
        ASSERT_EQ(this->Paint(), PF_Err_NONE);
        // Starts at 0, 2 and 3; candidates 1, 2, 3 and 4.
        const standin::Host& host = this->host_;
        // Three starts plus four candidates make seven; each gets both conversions even when the
        // mode reads only one.
        EXPECT_EQ(host.CallCount(standin::Service::RGBtoHLS), 7);
        EXPECT_EQ(host.CallCount(standin::Service::Luminance), 7);
        // The root comes only with RGB; the power comes once per frame in every mode, as
        // DeriveEdgeFactor uses it.
        EXPECT_EQ(this->scan_.sqrt_calls, c.sqrt_calls);
        EXPECT_EQ(this->scan_.pow_calls, 1);
        // Three runs, so three HLStoRGB calls in Lightness edge mode and none in Color.
        EXPECT_EQ(host.CallCount(standin::Service::HLStoRGB), c.hls_to_rgb_calls);
    }
}

TYPED_TEST(StripScanTest, CancelAtTheFirstProgressCallStopsTheScan) {
    // The second strip's middle line is transparent: it needs no conversion,
    // so only the cancel itself can keep its progress call from being made.
    this->SetInput({"xxxx", "RRGG", "xxxx", "....", "xxxx", "RRGG"});
    this->settings_.strip_width = 2;
    standin::Host& host = this->host_;
    // Cancel is requested from inside the first progress call, the one made after strip 0.
    host.SetProgressObserver([&host](A_long, A_long) { host.RequestCancel(); });
    // The scan returns the cancel code rather than finishing the remaining strips.
    EXPECT_EQ(this->Paint(), PF_Interrupt_CANCEL);

    // The progress call is the engine's last call: no conversion after the cancel.
    const auto calls = this->scan_.EngineCalls();
    ASSERT_EQ(host.CallCount(standin::Service::Progress), 1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().service, standin::Service::Progress);
    EXPECT_EQ(host.CallCount(standin::Service::Luminance),
              host.CallCount(standin::Service::RGBtoHLS));
    // Only strip 0, rows 0 and 1, was painted before the cancel.
    EXPECT_EQ(this->OutputPicture(), (Picture{"RRGG", "RRGG", "....", "....", "....", "...."}));
}

TYPED_TEST(StripScanTest, AFailedConversionStopsTheScanWithItsCode) {
    this->SetInput({"RRGG", "RRGG"});
    // The first run's first candidate.
    this->host_.InjectFailure(
        standin::Failure::Code(standin::Service::RGBtoHLS, 2, PF_Err_OUT_OF_MEMORY));
    // The injected code is returned unchanged.
    EXPECT_EQ(this->Paint(), PF_Err_OUT_OF_MEMORY);

    const standin::Host& host = this->host_;
    // RGBtoHLS 2 with Luminance 1: for each pixel RGBtoHLS comes first, so the failing candidate
    // never got its luminance.
    EXPECT_EQ(host.CallCount(standin::Service::RGBtoHLS), 2);
    EXPECT_EQ(host.CallCount(standin::Service::Luminance), 1);
    // Progress follows a finished strip, so a failure inside strip 0 leaves no progress call and
    // no fill.
    EXPECT_EQ(host.CallCount(standin::Service::Progress), 0);
    EXPECT_TRUE(FillsOf(host).empty());
    EXPECT_EQ(this->OutputPicture(), (Picture{"....", "...."}));
}

TYPED_TEST(StripScanTest, RefusesStripsNarrowerThanOnePixel) {
    // No Forget between widths: the log and counters accumulate, so the empty checks below cover
    // every Paint made so far.
    for (const A_long strip_width : {0, -3, INT32_MIN}) {
        SCOPED_TRACE(strip_width);
        this->SetInput({"RRGG", "RRGG"});
        this->settings_.strip_width = strip_width;
        // The width is refused before any host or C library call, including the square root and
        // power.
        EXPECT_EQ(this->Paint(), PF_Err_BAD_CALLBACK_PARAM);
        // An earlier error is kept.
        EXPECT_EQ(this->Paint(PF_Interrupt_CANCEL), PF_Interrupt_CANCEL);
        EXPECT_TRUE(this->scan_.EngineCalls().empty());
        EXPECT_EQ(this->scan_.sqrt_calls + this->scan_.pow_calls, 0);
        EXPECT_EQ(this->OutputPicture(), (Picture{"....", "...."}));
    }
}

TYPED_TEST(StripScanTest, DoesNothingOnceTheErrorCodeIsSet) {
    this->SetInput({"RRGG"});
    EXPECT_EQ(this->Paint(PF_Err_INVALID_INDEX), PF_Err_INVALID_INDEX);
    EXPECT_TRUE(this->scan_.EngineCalls().empty());
    EXPECT_EQ(this->scan_.sqrt_calls + this->scan_.pow_calls, 0);
    EXPECT_EQ(this->OutputPicture(), (Picture{"...."}));
}

// Lightness edge mode on a grey 20 run (raw lightness 5140 at every depth):
// the lightness is scaled with its four lowest bits cleared, capped at 1.0,
// and the host's grey is truncated to the depth. The host's grey of a
// lightness L is L / 65536 exactly, so the float border shows the lightness
// handed to HLStoRGB.
struct EdgeLightnessCase {
    double edge_lightness;
    A_u_char level8;
    A_u_short level16;
    float level_float;
};
// Worked rows: factor 1.0 keeps 5140 with its low four bits cleared, 5136; factor 3 gives 15408;
// factor 31 gives 159216, capped at 65536. The 8-bit level truncates L × 255 / 65536 (5136 gives
// 19) and the 16-bit level is L / 2 (5136 gives 2568).
const EdgeLightnessCase kEdgeLightnessCases[] = {
    {0.0, 0, 0, 0.0f},                   // lightness 0
    {0.5, 8, 1063, 0.032440185546875f},  // 2126
    {1.0, 19, 2568, 0.078369140625f},    // 5136
    {2.0, 59, 7704, 0.235107421875f},    // 15408
    {5.0, 255, 32768, 1.0f},             // 65536, capped
};

// Overloads chosen by a null pointer of the pixel type; each gives the grey border at full alpha
// for its depth, 255, 32768 or 1.0.
PF_Pixel BorderOf(const EdgeLightnessCase& c, PF_Pixel*) {
    return PF_Pixel{255, c.level8, c.level8, c.level8};
}
PF_Pixel16 BorderOf(const EdgeLightnessCase& c, PF_Pixel16*) {
    return PF_Pixel16{32768, c.level16, c.level16, c.level16};
}
PF_PixelFloat BorderOf(const EdgeLightnessCase& c, PF_PixelFloat*) {
    return PF_PixelFloat{1.0f, c.level_float, c.level_float, c.level_float};
}

TYPED_TEST(StripScanTest, EdgeLightnessScalesTheRunsLightness) {
    for (const EdgeLightnessCase& c : kEdgeLightnessCases) {
        SCOPED_TRACE(c.edge_lightness);
        this->scan_.Forget();
        // A 3 by 3 run at thickness 1: eight border pixels around one interior pixel, which keeps
        // the run's colour.
        this->SetInput({"xxx", "kkk", "xxx"});
        this->settings_.strip_width = 3;
        this->settings_.edge_thickness = 1;
        this->settings_.edge_mode = EdgeModeLightness;
        // The setting is 16.16, so 0.5 becomes 32768 and 5.0 becomes 327680.
        this->settings_.edge_lightness = static_cast<PF_Fixed>(c.edge_lightness * 65536.0);
        ASSERT_EQ(this->Paint(), PF_Err_NONE);

        // One run, so one conversion of its scaled lightness to a grey.
        EXPECT_EQ(this->host_.CallCount(standin::Service::HLStoRGB), 1);
        const TypeParam border = BorderOf(c, static_cast<TypeParam*>(nullptr));
        for (A_long y = 0; y < 3; ++y) {
            for (A_long x = 0; x < 3; ++x) {
                const bool interior = x == 1 && y == 1;
                EXPECT_TRUE(SamePixel(this->Output(x, y), interior ? this->Symbol('k') : border))
                    << "at " << x << ", " << y;
            }
        }
    }
}

// Float frames hold values outside 0..1 and NaN: they are painted exactly as
// stored, a NaN alpha is not transparent, and a NaN colour is never similar.
using FloatScanTest = ScanTest<PF_PixelFloat>;
TEST_F(FloatScanTest, PaintsStoredValuesAndNeverMatchesNaN) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Channels above 1 and below 0 must come out unclamped.
    const PF_PixelFloat wide{1.0f, 2.5f, -0.25f, 0.5f};
    const PF_PixelFloat nan_red{1.0f, kNaN, 0.0f, 0.0f};
    const PF_PixelFloat nan_alpha{kNaN, 0.5f, 0.5f, 0.5f};
    const PF_PixelFloat row[] = {wide, wide, nan_red, nan_red, nan_alpha, nan_alpha};

    SetInput({"......"});
    // The picture sizes the frame; every pixel is then overwritten with the float values.
    for (A_long x = 0; x < 6; ++x) Input(x, 0) = row[x];
    ASSERT_EQ(Paint(), PF_Err_NONE);
    // Runs: 0-1; 2 alone (NaN is not similar to itself); 3 stopped by the
    // NaN alpha pixel, which starts the last run.
    const PF_PixelFloat expected[] = {wide, wide, nan_red, nan_red, nan_alpha, nan_alpha};
    for (A_long x = 0; x < 6; ++x) {
        EXPECT_TRUE(SamePixel(Output(x, 0), expected[x])) << "at " << x;
    }
    // Four fills, one per run: 0-1, 2, 3 and 4-5.
    EXPECT_EQ(FillsOf(host_).size(), 4u);
}

// The factor is 2^L - 1 in 16.16, with half added away from zero before truncation: L = 0.5 gives
// 0.41421 × 65536 ≈ 27145.7, plus 0.5, so 27146; L = 2 gives 3, so 196608.
TEST(DeriveEdgeFactor, TwoToTheLightnessMinusOneRoundedAwayFromZero) {
    ScanHost host;
    const struct {
        PF_Fixed edge_lightness;
        PF_Fixed factor;
    } cases[] = {
        {0, 0},
        {32768, 27146},
        {65536, 65536},
        {131072, 196608},
        {327680, 2031616},
        {-65536, -32768},        // -32768 - 0.5, truncated toward zero
        {INT32_MAX, INT32_MAX},  // 2^32768 is infinite: saturates
        {INT32_MIN, -65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge_lightness);
        EXPECT_EQ(DeriveEdgeFactor(c.edge_lightness, host.in_data()), c.factor);
    }
    // This writes into ScanHost's private copy of the callbacks, so the NaN power stays with this
    // host.
    host.in_data()->utils->ansi.pow = [](double, double) {
        return std::numeric_limits<double>::quiet_NaN();
    };
    // A NaN power yields factor 0.
    EXPECT_EQ(DeriveEdgeFactor(65536, host.in_data()), 0);
}

TEST(ScaleEdgeLightness, ClearsLowBitsCapsAtOneAndNeverOverflows) {
    // Worked rows: 1000 at factor 1.0 becomes 992, its four lowest bits cleared, and at factor 3
    // it is 2976; results above 1.0 cap at 65536 and a negative result beyond 32 bits saturates at
    // INT32_MIN.
    const struct {
        PF_Fixed lightness;
        PF_Fixed factor;
        PF_Fixed scaled;
    } cases[] = {
        {1000, 65536, 992},
        {1000, 196608, 2976},
        {1000, 0, 0},
        {1000, 27146, 410},
        {1000, 2031616, 30752},
        {65536, 196608, 65536},
        {-65536, 2031616, -2031616},  // no lower clamp
        {INT32_MAX, 2031616, 65536},  // overflows 32 bits
        {INT32_MAX, INT32_MAX, 65536},
        {INT32_MIN, 2031616, INT32_MIN},
        {INT32_MIN, INT32_MIN, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lightness << " x " << c.factor);
        EXPECT_EQ(ScaleEdgeLightness(c.lightness, c.factor), c.scaled);
    }
}

TEST(InsetRect, InsetAndItsAreaTest) {
    // A run from top 0, left 10 to bottom 10, right 20 with a border of 2.
    const PF_LRect inset = SetInsetRect(PF_LRect{10, 0, 20, 10}, 2);
    EXPECT_EQ(inset.left, 12);
    EXPECT_EQ(inset.top, 2);
    EXPECT_EQ(inset.right, 18);
    EXPECT_EQ(inset.bottom, 8);

    // Saturating: left INT32_MAX + INT32_MAX stays INT32_MAX and right INT32_MIN − INT32_MAX stays
    // INT32_MIN, while top 0 + INT32_MAX and bottom 0 − INT32_MAX fit exactly.
    const PF_LRect saturated = SetInsetRect(PF_LRect{INT32_MAX, 0, INT32_MIN, 0}, INT32_MAX);
    EXPECT_EQ(saturated.left, INT32_MAX);
    EXPECT_EQ(saturated.top, INT32_MAX);
    EXPECT_EQ(saturated.right, INT32_MIN);
    EXPECT_EQ(saturated.bottom, -INT32_MAX);

    // Non-empty when both width and height exceed twice the thickness: 10 > 8 at thickness 4, but
    // 10 is not above 10 at 5. Across the full range the width is 2^32 − 1, one more than 2 ×
    // INT32_MAX.
    const struct {
        PF_LRect rect;
        A_long thickness;
        bool non_empty;
    } cases[] = {
        {{0, 0, 10, 10}, 0, true},
        {{5, 5, 5, 5}, 0, true},  // thickness 0 always paints the interior
        {{0, 0, 10, 10}, 4, true},
        {{0, 0, 10, 10}, 5, false},
        {{0, 0, 10, 2}, 1, false},  // not taller than 2t
        {{0, 0, 2, 10}, 1, false},  // not wider than 2t
        {{0, 0, 3, 3}, 1, true},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, INT32_MAX, true},  // 2^32 - 1 > 2t
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 1}, INT32_MAX, false},
        {{0, 0, 1, 1}, INT32_MIN, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << " " << c.rect.top << " " << c.rect.right
                                        << " " << c.rect.bottom << " " << c.thickness);
        EXPECT_EQ(InsetIsNonEmpty(c.rect, c.thickness), c.non_empty);
    }
}

TEST(ToHostRect, AsTheInterfaceTakesIt) {
    // Left 12, top 2, right 18, bottom 8 in, laid out in the interface's field order.
    const PF_Rect host_rect = ToHostRect(PF_LRect{12, 2, 18, 8});
#if OSTREL_INTERFACE_12_10
    // Four 16-bit values: top, left, bottom, right.
    const A_short expected[] = {2, 12, 8, 18};
    EXPECT_EQ(std::memcmp(&host_rect, expected, sizeof expected), 0);
    // Values outside 16 bits clamp: -40000 to -32768, 40000 and INT32_MAX to 32767; -32768 fits.
    const PF_Rect narrowed = ToHostRect(PF_LRect{-40000, 40000, INT32_MAX, -32768});
    EXPECT_EQ(narrowed.left, -32768);
    EXPECT_EQ(narrowed.top, 32767);
    EXPECT_EQ(narrowed.right, 32767);
    EXPECT_EQ(narrowed.bottom, -32768);
#else
    // Otherwise the fields are 32-bit in left, top, right, bottom order, copied as they are.
    const A_long expected[] = {12, 2, 18, 8};
    EXPECT_EQ(std::memcmp(&host_rect, expected, sizeof expected), 0);
#endif
}

}  // namespace
