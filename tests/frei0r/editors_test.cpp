// The filter in the editors, with the real programs: Kdenlive's generated
// effect description against the effect's definition and the filter, a
// project file as Kdenlive writes it rendered by melt, Shotcut loading the
// generated filter, and GStreamer's frei0r element. Every frame is compared
// bit for bit with `ostrel-render --depth 8` and the same controls.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "effect_definition/controls.h"
#include "tests/frei0r/support.h"
#include "tests/support/process.h"
#include "tests/support/real_part.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/virtual_display.h"

namespace {

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::ControlUnit;
using effect_definition::kControls;
using effect_definition::PopupEntries;
using ostrel_frei0r_test::Frei0rModule;
using ostrel_frei0r_test::ReadPng;
using ostrel_frei0r_test::RunMelt;
using ostrel_frei0r_test::Rgba;
using ostrel_frei0r_test::SameRgba;
using ostrel_frei0r_test::TestPicture;
using ostrel_frei0r_test::WithFilterPath;
using ostrel_frei0r_test::WritePng;
using ostrel_test::ProcessOptions;
using ostrel_test::ProcessResult;
using ostrel_test::ReadBytes;
using ostrel_test::RunProcess;
using ostrel_test::TemporaryDirectory;
using ostrel_test::VirtualDisplay;

// Both paths join the compile-time OSTREL_EDITORS_DIR with the generated file's place in the
// editors tree.
const std::string kKdenliveEffect = OSTREL_EDITORS_DIR "/kdenlive/frei0r_ostrelstrata.xml";
const std::string kShotcutFilter = OSTREL_EDITORS_DIR "/shotcut/ostrelstrata";

// ---- Shared --------------------------------------------------------------------

std::vector<std::string> Split(const std::string& text, char separator) {
    // Keeps empty parts, so "a;;b" gives {"a","","b"} and "" gives {""}. Each separator adds
    // exactly one part, which lets the comparisons below catch stray or missing separators.
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> EntryNames(const ControlDefinition& control) {
    const PopupEntries entries(control.choices);
    std::vector<std::string> names;
    // Popup entries are numbered from 1. Each name is built from a pointer and a length rather
    // than read up to a NUL.
    for (int i = 1; i <= entries.Count(); ++i)
        names.emplace_back(entries.Entry(i).text, entries.Entry(i).length);
    return names;
}

// A number's value in its own units (pixels, percent) from the stored one.
double Shown(const ControlDefinition& control, long raw) {
    // Fixed sliders hold 16.16 fixed point, so a raw 98304 is shown as 1.5, while plain sliders
    // store the shown value itself.
    return control.kind == ControlKind::kFixedSlider ? raw / 65536.0 : static_cast<double>(raw);
}

// `ostrel-render --depth 8 OPTIONS input output`, read back.
Rgba Reference(const std::string& input, const std::string& output,
               const std::vector<std::string>& options) {
    // Options come before the input and output paths. EXPECT rather than ASSERT lets the test go
    // on to compare whatever picture was written.
    std::vector<std::string> command = {OSTREL_RENDER_BINARY, "--quiet", "--depth", "8"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(input);
    command.push_back(output);
    const ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.status, 0) << run.printed;
    return ReadPng(output);
}

Rgba Opaque(Rgba picture) {
    // Sets every fourth byte, starting at index 3, to 255, which makes each pixel fully opaque in
    // the 4-byte RGBA layout this loop assumes.
    for (size_t at = 3; at < picture.bytes.size(); at += 4) picture.bytes[at] = 255;
    return picture;
}

// ---- Kdenlive's description ------------------------------------------------------

struct XmlParameter {
    std::map<std::string, std::string> attributes;
    std::string name, display, comment;
};

std::string Unescaped(std::string text) {
    // &amp; is replaced last, so an escaped entity such as "&amp;lt;" ends as "&lt;" rather than
    // "<".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& entity : entities) {
        for (size_t at; (at = text.find(entity.first)) != std::string::npos;)
            text.replace(at, std::strlen(entity.first), entity.second);
    }
    return text;
}

std::string Child(const std::string& body, const std::string& element) {
    std::smatch match;
    // Takes the first such child and only plain text without nested tags. An absent child gives
    // "(none)" so that a failed comparison shows a readable value.
    if (!std::regex_search(body, match, std::regex("<" + element + ">([^<]*)</" + element + ">")))
        return "(none)";
    return Unescaped(match[1]);
}

std::vector<XmlParameter> KdenliveParameters(const std::string& xml) {
    std::vector<XmlParameter> parameters;
    // The lazy body stops each parameter at its own closing tag, and attribute names may contain
    // ':' for names such as kdenlive:id.
    const std::regex element(R"(<parameter\s([^>]*)>([\s\S]*?)</parameter>)");
    const std::regex attribute(R"(([\w:]+)="([^"]*)\")");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
         it != std::sregex_iterator(); ++it) {
        XmlParameter parameter;
        // The attribute text is copied into a string that outlives the inner iterator, which
        // refers to the text it searches.
        const std::string attributes = (*it)[1];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             a != std::sregex_iterator(); ++a)
            parameter.attributes[(*a)[1]] = Unescaped((*a)[2]);
        const std::string body = (*it)[2];
        parameter.name = Child(body, "name");
        parameter.display = Child(body, "paramlistdisplay");
        parameter.comment = Child(body, "comment");
        parameters.push_back(parameter);
    }
    return parameters;
}

class KdenliveDescription : public ::testing::Test {
  protected:
    // Starts at -1 so a call that writes nothing is visible in the result.
    double Get(f0r_instance_t instance, int index) {
        double v = -1.0;
        module_.get_param_value(instance, &v, index);
        return v;
    }
    // v from text, as the filter reads it, then read back.
    double SetAndGet(f0r_instance_t instance, int index, const std::string& text) {
        // strtod reads the text in the C locale's number format, which matches the description's
        // LC_NUMERIC="C".
        double v = std::strtod(text.c_str(), nullptr);
        module_.set_param_value(instance, &v, index);
        return Get(instance, index);
    }
    std::string SetAndGetName(f0r_instance_t instance, int index, const std::string& name) {
        // A string parameter is passed to the filter as a char* by address. The copy provides a
        // non-const buffer that the fixture owns.
        std::string copy = name;
        char* text = &copy[0];
        module_.set_param_value(instance, &text, index);
        char* read = nullptr;
        module_.get_param_value(instance, &read, index);
        // A null read gives "(null)" so the comparison fails with a readable value.
        return read != nullptr ? read : "(null)";
    }

    Frei0rModule module_;
    // Every test in this fixture reads the description once, and an empty string means the file
    // could not be read.
    const std::string xml_ = ReadBytes(kKdenliveEffect);
};

// Every parameter is the control at its place: name, range through the
// factor, default, step, unit, list entries.
TEST_F(KdenliveDescription, EveryParameterIsTheControl) {
    ASSERT_TRUE(module_.loaded());
    ASSERT_FALSE(xml_.empty()) << kKdenliveEffect;
    EXPECT_NE(xml_.find("<effect LC_NUMERIC=\"C\" tag=\"frei0r.ostrelstrata\" "
                        "id=\"frei0r.ostrelstrata\">"),
              std::string::npos);
    EXPECT_NE(xml_.find("<name>OstrelStrata</name>"), std::string::npos);
    const std::vector<XmlParameter> parameters = KdenliveParameters(xml_);
    // Parameter i is checked against kControls[i], so the counts must match before the index pairs
    // them.
    ASSERT_EQ(parameters.size(), std::size(kControls));
    // `fresh` is never set, so it holds the filter's own defaults to compare against.
    f0r_instance_t fresh = module_.construct(8, 8);
    f0r_instance_t instance = module_.construct(8, 8);
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < static_cast<int>(parameters.size()); ++i) {
        const ControlDefinition& control = kControls[i];
        std::map<std::string, std::string> a = parameters[i].attributes;
        SCOPED_TRACE(control.name);
        f0r_param_info_t info{};
        module_.get_param_info(&info, i);
        EXPECT_EQ(a["name"], control.name);
        EXPECT_EQ(a["name"], info.name);
        EXPECT_EQ(parameters[i].name, control.name);
        EXPECT_EQ(parameters[i].comment, control.hint);
        switch (control.kind) {
            case ControlKind::kSlider:
            case ControlKind::kFixedSlider: {
                // Keyframable: projects with keyframes for a number load
                // (Kdenlive shows these together in its keyframe panel; every
                // other parameter keeps its place, the loop's index).
                EXPECT_EQ(a["type"], "animated");
                EXPECT_EQ(std::stod(a["min"]), Shown(control, control.valid_min));
                EXPECT_EQ(std::stod(a["max"]), Shown(control, control.valid_max));
                // Kdenlive passes the shown value divided by the factor. The project cases below
                // pair Width 0.0012 with `--width 12`.
                const double factor = std::stod(a["factor"]);
                // The range's ends, as Kdenlive saves them, are the control's.
                double v = std::stod(a["min"]) / factor;
                module_.set_param_value(instance, &v, i);
                EXPECT_EQ(Get(instance, i), Shown(control, control.valid_min) / factor);
                v = std::stod(a["max"]) / factor;
                module_.set_param_value(instance, &v, i);
                EXPECT_EQ(Get(instance, i), Shown(control, control.valid_max) / factor);
                // The default is the effect's.
                EXPECT_NEAR(std::stod(a["default"]) * factor, Shown(control, control.dephault),
                            1e-9);
                // The description's default, passed as text like a saved project, must land on the
                // same value an untouched instance holds.
                EXPECT_EQ(SetAndGet(instance, i, a["default"]), Get(fresh, i));
                // One step is one unit of the last decimal shown.
                const int decimals =
                    control.kind == ControlKind::kFixedSlider ? control.precision : 0;
                EXPECT_EQ(a["decimals"], std::to_string(decimals));
                const std::string unit = control.kind == ControlKind::kSlider ? " px"
                                         : control.unit == ControlUnit::kPercent ? " %"
                                                                              : "";
                // count() is checked before indexing, so a missing suffix compares as "" rather
                // than being inserted.
                EXPECT_EQ(a.count("suffix") ? a["suffix"] : "", unit);
                break;
            }
            case ControlKind::kPopup: {
                EXPECT_EQ(a["type"], "list");
                const std::vector<std::string> entries = EntryNames(control);
                std::vector<std::string> lower;
                for (const std::string& entry : entries) lower.push_back(Lower(entry));
                // The saved names are the lowercased entries joined by ';'. The display list keeps
                // the original case, joined by ','.
                EXPECT_EQ(Split(a["paramlist"], ';'), lower);
                EXPECT_EQ(Split(parameters[i].display, ','), entries);
                // dephault counts from 1, so an effect whose default is entry 1 saves lower[0].
                EXPECT_EQ(a["default"], lower[control.dephault - 1]);
                for (const std::string& name : lower)
                    EXPECT_EQ(SetAndGetName(instance, i, name), name);
                break;
            }
            case ControlKind::kCheckbox:
                EXPECT_EQ(a["type"], "bool");
                // A checkbox's default is saved as the integer itself, "0" or "1".
                EXPECT_EQ(a["default"], std::to_string(control.dephault));
                break;
            case ControlKind::kColor: {
                EXPECT_EQ(a["type"], "color");
                char hex[16];
                // The color is written as lowercase hex red, green and blue followed by an alpha
                // of ff.
                std::snprintf(hex, sizeof hex, "0x%02x%02x%02xff", control.color.red,
                              control.color.green, control.color.blue);
                EXPECT_EQ(a["default"], hex);
                break;
            }
        }
    }
    module_.destruct(instance);
    module_.destruct(fresh);
}

// Kdenlive saves v = X / factor with about 4 significant digits: every value
// that its spin box can show reads back through the filter as entered.
TEST_F(KdenliveDescription, EveryValueSavedWithFourDigitsReadsBackAsEntered) {
    ASSERT_TRUE(module_.loaded());
    const std::vector<XmlParameter> parameters = KdenliveParameters(xml_);
    ASSERT_EQ(parameters.size(), std::size(kControls));
    f0r_instance_t instance = module_.construct(8, 8);
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < static_cast<int>(parameters.size()); ++i) {
        const ControlDefinition& control = kControls[i];
        if (control.kind != ControlKind::kSlider && control.kind != ControlKind::kFixedSlider)
            continue;
        std::map<std::string, std::string> a = parameters[i].attributes;
        const double factor = std::stod(a["factor"]);
        // For decimals 2 this gives 100 steps per unit. Bounds and steps are then counted in whole
        // steps, so the loop below avoids adding up floating-point values.
        const long steps_per_unit = std::lround(std::pow(10.0, std::stoi(a["decimals"])));
        const long first = std::lround(std::stod(a["min"]) * steps_per_unit);
        const long last = std::lround(std::stod(a["max"]) * steps_per_unit);
        int wrong = 0;
        // Stops a control after five failures so one broken slider cannot flood the output.
        for (long step = first; step <= last && wrong < 5; ++step) {
            const double entered = static_cast<double>(step) / steps_per_unit;
            char saved[32];
            // Four significant digits: entering 12 with a factor of 10000 saves "0.0012".
            std::snprintf(saved, sizeof saved, "%.4g", entered / factor);
            // The value the effect stores for what was entered, in v.
            const double stored = control.kind == ControlKind::kSlider
                                      ? entered
                                      : std::llround(entered * 65536.0) / 65536.0;
            const double read = SetAndGet(instance, i, saved);
            // Compared exactly, because the text round trip must give back the very double the
            // filter would store.
            if (read != stored / factor) {
                ++wrong;
                ADD_FAILURE() << control.name << " " << entered << " saved as " << saved
                              << " reads back as " << read * factor;
            }
        }
    }
    module_.destruct(instance);
}

// ---- Kdenlive's project through melt ---------------------------------------------

// A project as Kdenlive 22.12 saves it: the clip in the bin and on the first
// video track with the effect, the black background track and the track
// compositing (qtblend, which needs a display).
std::string KdenliveProjectFile(
    const std::string& clip, int width, int height, int frames,
    const std::vector<std::pair<std::string, std::string>>& properties) {
    // The out point is the start of the last frame at 40 ms per frame (25 fps). For 3 frames, (3 -
    // 1) * 40 = 80 is padded to "080", giving "00:00:00.080".
    const std::string out =
        "00:00:00." + std::string(frames - 1 < 25 ? "0" : "") + std::to_string((frames - 1) * 40);
    const std::string range = "in=\"00:00:00.000\" out=\"" + out + "\"";
    std::string filter;
    for (const auto& property : properties)
        filter +=
            "    <property name=\"" + property.first + "\">" + property.second + "</property>\n";
    // The same properties serve both the bin producer and the track's own copy of the clip.
    const std::string producer_properties =
        "  <property name=\"length\">" + std::to_string(frames) +
        "</property>\n"
        "  <property name=\"eof\">pause</property>\n"
        "  <property name=\"resource\">" +
        clip +
        "</property>\n"
        "  <property name=\"ttl\">25</property>\n"
        "  <property name=\"aspect_ratio\">1</property>\n"
        "  <property name=\"meta.media.progressive\">1</property>\n"
        "  <property name=\"seekable\">1</property>\n"
        "  <property name=\"format\">1</property>\n"
        "  <property name=\"meta.media.width\">" +
        std::to_string(width) +
        "</property>\n"
        "  <property name=\"meta.media.height\">" +
        std::to_string(height) +
        "</property>\n"
        "  <property name=\"mlt_service\">qimage</property>\n"
        "  <property name=\"kdenlive:clipname\"/>\n"
        "  <property name=\"kdenlive:folderid\">-1</property>\n"
        "  <property name=\"kdenlive:id\">2</property>\n"
        "  <property name=\"kdenlive:clip_type\">5</property>\n";
    // The profile's display aspect is width:height and the pixels are square, so the profile
    // matches the clip's size.
    return "<?xml version='1.0' encoding='utf-8'?>\n"
           "<mlt LC_NUMERIC=\"C\" producer=\"main_bin\" version=\"7.12.0\" root=\"/tmp\">\n"
           " <profile frame_rate_num=\"25\" sample_aspect_num=\"1\" display_aspect_den=\"" +
           std::to_string(height) +
           "\" colorspace=\"709\" progressive=\"1\" description=\"custom\" "
           "display_aspect_num=\"" +
           std::to_string(width) + "\" frame_rate_den=\"1\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) +
           "\" sample_aspect_den=\"1\"/>\n"
           " <producer id=\"producer0\" " +
           range + ">\n" + producer_properties +
           " </producer>\n"
           " <playlist id=\"main_bin\">\n"
           "  <property name=\"kdenlive:docproperties.version\">1.04</property>\n"
           "  <property name=\"kdenlive:docproperties.kdenliveversion\">22.12.3</property>\n"
           "  <property name=\"xml_retain\">1</property>\n"
           "  <entry producer=\"producer0\" " +
           range +
           "/>\n"
           " </playlist>\n"
           " <producer id=\"black_track\" " +
           range +
           ">\n"
           "  <property name=\"length\">2147483647</property>\n"
           "  <property name=\"eof\">continue</property>\n"
           "  <property name=\"resource\">black</property>\n"
           "  <property name=\"aspect_ratio\">1</property>\n"
           "  <property name=\"mlt_service\">color</property>\n"
           "  <property name=\"kdenlive:playlistid\">black_track</property>\n"
           "  <property name=\"mlt_image_format\">rgba</property>\n"
           "  <property name=\"set.test_audio\">0</property>\n"
           " </producer>\n"
           " <producer id=\"producer1\" " +
           range + ">\n" + producer_properties +
           "  <property name=\"set.test_audio\">1</property>\n"
           " </producer>\n"
           " <playlist id=\"playlist0\">\n"
           "  <property name=\"kdenlive:trackheight\">67</property>\n"
           "  <entry producer=\"producer1\" " +
           range +
           ">\n"
           "   <property name=\"kdenlive:id\">2</property>\n"
           "   <filter id=\"filter0\">\n"
           "    <property name=\"mlt_service\">frei0r.ostrelstrata</property>\n"
           "    <property name=\"kdenlive_id\">frei0r.ostrelstrata</property>\n" +
           filter +
           "    <property name=\"kdenlive:collapsed\">0</property>\n"
           "   </filter>\n"
           "  </entry>\n"
           " </playlist>\n"
           " <playlist id=\"playlist1\"/>\n"
           " <tractor id=\"tractor0\" " +
           range +
           ">\n"
           "  <property name=\"kdenlive:trackheight\">67</property>\n"
           "  <property name=\"kdenlive:timeline_active\">1</property>\n"
           "  <track hide=\"audio\" producer=\"playlist0\"/>\n"
           "  <track hide=\"audio\" producer=\"playlist1\"/>\n"
           " </tractor>\n"
           " <tractor id=\"tractor1\" global_feed=\"1\" " +
           range +
           ">\n"
           "  <track producer=\"black_track\"/>\n"
           "  <track producer=\"tractor0\"/>\n"
           "  <transition id=\"transition0\">\n"
           "   <property name=\"a_track\">0</property>\n"
           "   <property name=\"b_track\">1</property>\n"
           "   <property name=\"mlt_service\">qtblend</property>\n"
           "   <property name=\"kdenlive_id\">qtblend</property>\n"
           "   <property name=\"internal_added\">237</property>\n"
           "   <property name=\"always_active\">1</property>\n"
           "  </transition>\n"
           " </tractor>\n"
           "</mlt>\n";
}

// One frame_options entry per frame: its size sets the project length and how many melt frames are
// compared.
struct ProjectCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> properties;  // as Kdenlive saves them
    std::vector<std::vector<std::string>> frame_options;          // ostrel-render's, frame by frame
};

// googletest prints a parameter through this overload, so failures show the case's name.
void PrintTo(const ProjectCase& c, std::ostream* os) { *os << c.name; }

class KdenliveProject : public ::testing::TestWithParam<ProjectCase> {};

TEST_P(KdenliveProject, MeltRendersItAsTheHostPlugin) {
    const ProjectCase& c = GetParam();
    TemporaryDirectory directory;
    // The qtblend compositing in the project needs a display, which the virtual display provides.
    VirtualDisplay display;
    ASSERT_TRUE(display.running());
    // An odd 101x37 size, so that widths not divisible by common block sizes are exercised.
    constexpr int kWidth = 101, kHeight = 37;
    const int frames = static_cast<int>(c.frame_options.size());
    // Kdenlive composites the track over black: opaque frames come through it
    // as they are.
    ASSERT_TRUE(WritePng(directory.File("clip.png"), Opaque(TestPicture(kWidth, kHeight, 2))));
    const std::string project = directory.File("project.kdenlive");
    ostrel_test::WriteBytes(project, KdenliveProjectFile(directory.File("clip.png"), kWidth,
                                                         kHeight, frames, c.properties));

    // The avformat consumer writes numbered PNGs from melt0001.png on, so frame N is read below as
    // melt%04d.png with N + 1.
    const ProcessResult run = RunMelt(
        {"melt", "xml:" + project, "-consumer", "avformat:" + directory.File("melt%04d.png"),
         "vcodec=png", "pix_fmt=rgba", "real_time=0"},
        WithFilterPath({display.Environment()}), directory.File("melt0001.png"));
    ASSERT_EQ(run.status, 0) << run.printed;
    for (int frame = 0; frame < frames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "melt%04d.png", frame + 1);
        // Each frame gets its own reference, because keyframes make the options differ from frame
        // to frame.
        const Rgba expected = Reference(
            directory.File("clip.png"),
            directory.File("reference" + std::to_string(frame) + ".png"), c.frame_options[frame]);
        EXPECT_TRUE(SameRgba(expected, ReadPng(directory.File(name)))) << "frame " << frame;
    }
}

// Takes `options` by value and appends `more`, so the shared base list stays unchanged.
std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// Renderer options matching the ValuesAndKeyframes project apart from its keyframed threshold,
// which With adds per frame.
const std::vector<std::string> kKdenliveOptions = {
    "--width", "12",  "--minimum-length", "4", "--direction", "vertical", "--invert",
    "--mode",  "hue", "--edge-thickness", "2", "--edge-mode", "color",    "--edge-color",
    "1a1a2e"};

// An empty option list ({{}}) is a single frame rendered with the renderer's defaults.
const ProjectCase kProjects[] = {
    // What Kdenlive saves for an effect just added: the description's defaults.
    {"Defaults",
     {{"Width", "0.001"},
      {"Minimum Length", "0.01"},
      {"Direction", "horizontal"},
      {"Invert", "0"},
      {"Threshold", "0.1"},
      {"Mode", "rgb"},
      {"Edge Thickness", "0.01"},
      {"Edge Mode", "lightness"},
      {"Edge Lightness", "0.2"},
      {"Edge Color", "0xffffffff"},
      {"Color Invert", "0"}},
     {{}}},
    // Threshold keyframed from 3% to 20%: halfway on the middle frame.
    {"ValuesAndKeyframes",
     {{"Width", "0.0012"},
      {"Minimum Length", "0.004"},
      {"Direction", "vertical"},
      {"Invert", "1"},
      {"Threshold", "0=0.03;2=0.2"},
      {"Mode", "hue"},
      {"Edge Thickness", "0.02"},
      {"Edge Mode", "color"},
      {"Edge Lightness", "0.3"},
      {"Edge Color", "0x1a1a2eff"},
      {"Color Invert", "0"}},
     {With(kKdenliveOptions, {"--threshold", "3"}), With(kKdenliveOptions, {"--threshold", "11.5"}),
      With(kKdenliveOptions, {"--threshold", "20"})}},
    // Keyframes at times, as Kdenlive writes them, on two numbers at once:
    // Edge Lightness from 1 to 3 (2 on the middle frame, at 25 fps), Width
    // held at 10 then 4 ("|=" discrete).
    {"KeyframesAtTimes",
     {{"Width", "00:00:00.000|=0.001;00:00:00.040|=0.0004"},
      {"Edge Lightness", "00:00:00.000=0.2;00:00:00.080=0.6"}},
     {{"--width", "10", "--edge-lightness", "1"},
      {"--width", "4", "--edge-lightness", "2"},
      {"--width", "4", "--edge-lightness", "3"}}},
    {"LightnessEdgesAndColorInvert",
     {{"Width", "0.0007"},
      {"Mode", "luminance"},
      {"Edge Thickness", "0.03"},
      {"Edge Lightness", "0.3"},
      {"Color Invert", "1"}},
     {{"--width", "7", "--mode", "luminance", "--edge-thickness", "3", "--edge-lightness", "1.5",
       "--color-invert"}}},
    // Whatever a project holds: numbers out of range are clamped, NaN and
    // names the effect does not know keep the current value.
    {"BadValues",
     {{"Width", "-3"},
      {"Minimum Length", "nan"},
      {"Direction", "diagonal"},
      {"Invert", "nan"},
      {"Threshold", "1e300"},
      {"Mode", "sepia"},
      {"Edge Thickness", "0"},
      {"Edge Mode", ""},
      {"Edge Lightness", "7"}},
     {{"--width", "1", "--threshold", "100", "--edge-thickness", "1", "--edge-lightness", "5"}}},
};

// Uses the case's name as the test name, so it shows up as, for example,
// Projects/KdenliveProject.MeltRendersItAsTheHostPlugin/Defaults.
INSTANTIATE_TEST_SUITE_P(Projects, KdenliveProject, ::testing::ValuesIn(kProjects),
                         [](const ::testing::TestParamInfo<ProjectCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Shotcut -----------------------------------------------------------------------

// Shotcut reads filters only from share/shotcut/qml/filters beside its own
// binary: a scratch copy of the binary, with the installed share folder
// linked entry by entry and our filter added.
std::string ShotcutWithOurFilter(const TemporaryDirectory& directory) {
    namespace fs = std::filesystem;
    const fs::path root = directory.File("shotcut");
    const fs::path share = "/usr/share/shotcut";
    fs::create_directories(root / "bin");
    // The binary is copied rather than linked, so the share folder beside the copy is the one that
    // is used.
    fs::copy_file("/usr/bin/shotcut", root / "bin" / "shotcut");
    fs::create_directories(root / "share/shotcut/qml/filters");
    for (const fs::directory_entry& entry : fs::directory_iterator(share)) {
        if (entry.path().filename() != "qml")
            fs::create_symlink(entry.path(), root / "share/shotcut" / entry.path().filename());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(share / "qml")) {
        if (entry.path().filename() != "filters")
            fs::create_symlink(entry.path(), root / "share/shotcut/qml" / entry.path().filename());
    }
    // Each installed filter is linked on its own, so this filters folder can also hold our filter
    // next to them.
    for (const fs::directory_entry& entry : fs::directory_iterator(share / "qml/filters"))
        fs::create_symlink(entry.path(),
                           root / "share/shotcut/qml/filters" / entry.path().filename());
    // Copied in last, beside the linked filters.
    fs::copy(kShotcutFilter, root / "share/shotcut/qml/filters/ostrelstrata");
    return (root / "bin" / "shotcut").string();
}

TEST(Shotcut, LoadsTheGeneratedFilter) {
    if (!std::filesystem::exists("/usr/bin/shotcut")) OSTREL_CANNOT_RUN() << "no /usr/bin/shotcut";
    TemporaryDirectory directory;
    VirtualDisplay display;
    ASSERT_TRUE(display.running());
    const std::string shotcut = ShotcutWithOurFilter(directory);
    std::filesystem::create_directories(directory.File("home"));
    // Home, config and data folders inside the scratch directory keep Shotcut's settings away from
    // the real user's.
    const ProcessOptions options = WithFilterPath({display.Environment(),
                                                   "HOME=" + directory.File("home"),
                                                   "XDG_RUNTIME_DIR=" + directory.File("home"),
                                                   "XDG_CONFIG_HOME=" + directory.File("home/.config"),
                                                   "XDG_DATA_HOME=" + directory.File("home/.local/share")});
    const ostrel_test::RunningProcess process =
        ostrel_test::StartProcess({shotcut}, directory.File("shotcut.log"), options);
    ASSERT_GT(process.pid, 0);
    // Shotcut names each filter it reads, and those whose MLT service it
    // found (ours through FREI0R_PATH) as added.
    const std::string added = "added filter \"OstrelStrata\"";
    // Reads the log every 200 ms for up to 60 s and stops early once our filter is reported as
    // added.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string log;
    while (std::chrono::steady_clock::now() < deadline) {
        log = ReadBytes(process.log);
        if (log.find(added) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    kill(process.pid, SIGTERM);
    // Shotcut is stopped whether or not the line appeared. The checks run on the complete output
    // collected after it exits.
    const ProcessResult result = ostrel_test::WaitForProcess(process, std::chrono::seconds(10));
    EXPECT_NE(result.printed.find("reading filter metadata \"ostrelstrata\" \"meta.qml\""),
              std::string::npos)
        << result.printed;
    EXPECT_NE(result.printed.find(added), std::string::npos) << result.printed;
    // No QML error names our files.
    std::istringstream lines(result.printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ostrelstrata/") != std::string::npos) ADD_FAILURE() << line;
    }
}

// Shotcut greys out what the effect greys out: for every entry of every popup,
// each row of ui.qml (label, control, buttons) is enabled exactly when
// `ostrel-render --list-params` with that entry says the effect's control is.
// A row's `enabled:` is "controlN.currentIndex === K", optionally after
// "simpleControlsEnabled && " (the numbers, while simple keyframes hold them).
// The renderer's option for a control: "--edge-mode" for Edge Mode.
std::string Option(const ControlDefinition& control) {
    // Lowercases the name and turns spaces into hyphens, so "Minimum Length" gives
    // "--minimum-length".
    std::string option = "--" + Lower(control.name);
    for (char& c : option) c = c == ' ' ? '-' : c;
    return option;
}

TEST(Shotcut, GreysOutWhatTheEffectGreysOut) {
    const std::string ui = ReadBytes(kShotcutFilter + "/ui.qml");
    ASSERT_FALSE(ui.empty());
    // Each row's text, from its label to the next label.
    std::map<std::string, std::string> rows;
    // Captures each label's qsTr text, which is the control's name used as the key in `rows`.
    const std::regex label(R"(Label \{\s*text: qsTr\('([^']*)'\))");
    std::vector<std::pair<std::string, size_t>> starts;
    for (auto it = std::sregex_iterator(ui.begin(), ui.end(), label); it != std::sregex_iterator();
         ++it)
        starts.emplace_back((*it)[1], static_cast<size_t>(it->position()));
    for (size_t i = 0; i < starts.size(); ++i) {
        // A row runs from its label to the next label's start, or to the end of the file for the
        // last one.
        const size_t end = i + 1 < starts.size() ? starts[i + 1].second : ui.size();
        rows[starts[i].first] = ui.substr(starts[i].second, end - starts[i].second);
    }
    // Whether a row is enabled while each popup shows `shown[popup index]`.
    const auto row_enabled = [&](const std::string& row, const std::map<int, int>& shown) {
        // An "enabled:" line may be just "simpleControlsEnabled". It counts as a condition but
        // tests no popup, so on its own it leaves the row enabled.
        const std::regex enabled(
            R"(enabled: (simpleControlsEnabled( && )?)?(control(\d+)\.currentIndex === (\d+))?\n)");
        bool result = true;
        int conditions = 0;
        for (auto it = std::sregex_iterator(row.begin(), row.end(), enabled);
             it != std::sregex_iterator(); ++it) {
            ++conditions;
            if ((*it)[3].matched)
                result = result && shown.at(std::stoi((*it)[4])) == std::stoi((*it)[5]);
        }
        return std::make_pair(result, conditions);
    };
    int greyed_seen = 0;
    for (const ControlDefinition& popup : kControls) {
        if (popup.kind != ControlKind::kPopup) continue;
        const std::vector<std::string> entries = EntryNames(popup);
        for (size_t entry = 0; entry < entries.size(); ++entry) {
            SCOPED_TRACE(std::string(popup.name) + " " + entries[entry]);
            const ProcessResult listed = RunProcess(
                {OSTREL_RENDER_BINARY, "--list-params", Option(popup), Lower(entries[entry])});
            ASSERT_EQ(listed.status, 0) << listed.printed;
            std::map<int, int> shown;
            for (const ControlDefinition& other : kControls) {
                // The other popups stay at their default entries, converted to the 0-based indices
                // ui.qml compares against.
                if (other.kind == ControlKind::kPopup) shown[other.index] = other.dephault - 1;
            }
            shown[popup.index] = static_cast<int>(entry);
            for (const ControlDefinition& control : kControls) {
                SCOPED_TRACE(control.name);
                std::istringstream lines(listed.printed);
                std::string state;
                // Two spaces, the option and a space, so "--edge-mode" does not also match a
                // longer option that starts with it. If several lines match, the last one decides.
                const std::string start = "  " + Option(control) + " ";
                for (std::string line; std::getline(lines, line);) {
                    if (line.compare(0, start.size(), start) != 0) continue;
                    state = line.find("greyed out") != std::string::npos ? "greyed out" : "enabled";
                }
                ASSERT_FALSE(state.empty()) << listed.printed;
                // Each control must have exactly one labelled row in ui.qml.
                ASSERT_EQ(rows.count(control.name), 1u);
                const auto [enabled, conditions] = row_enabled(rows[control.name], shown);
                EXPECT_EQ(enabled, state == "enabled") << rows[control.name];
                if (state != "enabled") {
                    ++greyed_seen;
                    // Label, control and buttons alike.
                    EXPECT_GE(conditions, 3) << rows[control.name];
                }
            }
        }
    }
    // Edge Lightness at Color, Edge Color at Lightness, in each of the runs.
    EXPECT_GE(greyed_seen, 2);
}

// ---- GStreamer -------------------------------------------------------------------

struct GstCase {
    const char* name;
    int width, height;
    // Property settings in name=value form, appended to the frei0r element in the order listed.
    std::vector<std::string> properties;  // for frei0r-filter-ostrelstrata
    std::vector<std::string> render_options;
};

void PrintTo(const GstCase& c, std::ostream* os) { *os << c.name; }

class Gstreamer : public ::testing::TestWithParam<GstCase> {};

TEST_P(Gstreamer, PipelineMatchesTheHostPlugin) {
    const GstCase& c = GetParam();
    TemporaryDirectory directory;
    ASSERT_TRUE(WritePng(directory.File("in.png"), TestPicture(c.width, c.height, 1)));
    // pngdec, then videoconvert into whatever format the frei0r element accepts, then back through
    // videoconvert to pngenc.
    std::vector<std::string> command = {"gst-launch-1.0",
                                        "-q",
                                        "filesrc",
                                        "location=" + directory.File("in.png"),
                                        "!",
                                        "pngdec",
                                        "!",
                                        "videoconvert",
                                        "!",
                                        "frei0r-filter-ostrelstrata"};
    command.insert(command.end(), c.properties.begin(), c.properties.end());
    for (const char* rest : {"!", "videoconvert", "!", "pngenc", "!", "filesink"})
        command.push_back(rest);
    command.push_back("location=" + directory.File("out.png"));
    // GStreamer's plug-in registry of this test alone: the frei0r element
    // list is made from FREI0R_PATH when the registry is.
    const ProcessResult run = RunProcess(
        command, WithFilterPath({"GST_REGISTRY=" + directory.File("registry.bin")}),
        std::chrono::seconds(60));
    // A minute is allowed because the first run also builds the registry and the Full HD cases are
    // large.
    ASSERT_EQ(run.status, 0) << run.printed;
    const Rgba expected =
        Reference(directory.File("in.png"), directory.File("reference.png"), c.render_options);
    EXPECT_TRUE(SameRgba(expected, ReadPng(directory.File("out.png"))));
}

// Settings from 0 to 1 that match kGstOptions, for example width 0.0012 for 12 px and threshold
// 0.03 for 3. The edge color's 0.1, 0.1 and 0.18 correspond to 1a1a2e.
const std::vector<std::string> kGstProperties = {
    "width=0.0012",        "minimum-length=0.004", "direction=vertical",
    "invert=true",         "threshold=0.03",       "mode=hue",
    "edge-thickness=0.02", "edge-mode=color",      "edge-color-r=0.1",
    "edge-color-g=0.1",    "edge-color-b=0.18",    "color-invert=true"};
const std::vector<std::string> kGstOptions = {"--width",
                                              "12",
                                              "--minimum-length",
                                              "4",
                                              "--direction",
                                              "vertical",
                                              "--invert",
                                              "--threshold",
                                              "3",
                                              "--mode",
                                              "hue",
                                              "--edge-thickness",
                                              "2",
                                              "--edge-mode",
                                              "color",
                                              "--edge-color",
                                              "1a1a2e",
                                              "--color-invert"};

// Sizes from one pixel to 1920x1080 and the odd 101x37, each run with defaults and with set
// values.
const GstCase kGstCases[] = {
    {"OddSizeDefaults", 101, 37, {}, {}},
    {"OddSizeValues", 101, 37, kGstProperties, kGstOptions},
    {"OnePixelDefaults", 1, 1, {}, {}},
    {"OnePixelValues", 1, 1, kGstProperties, kGstOptions},
    {"FullHdDefaults", 1920, 1080, {}, {}},
    {"FullHdValues", 1920, 1080, kGstProperties, kGstOptions},
    {"LightnessEdges",
     64,
     45,
     {"width=0.0007", "mode=LUMINANCE", "edge-thickness=0.03", "edge-lightness=0.3"},
     {"--width", "7", "--mode", "luminance", "--edge-thickness", "3", "--edge-lightness", "1.5"}},
    // GObject refuses a number out of [0, 1] or NaN with a warning, keeping
    // the value before it; the wrapper hands a name to each new instance,
    // which keeps its default entry for a name it does not know.
    {"BadValues",
     101,
     37,
     {"width=0.0012", "width=nan", "threshold=7", "mode=hue", "mode=sepia", "direction=diagonal",
      "minimum-length=0"},
     {"--width", "12", "--minimum-length", "1"}},
};

// Uses the case's name as the test name, for example
// Pipelines/Gstreamer.PipelineMatchesTheHostPlugin/OnePixelValues.
INSTANTIATE_TEST_SUITE_P(Pipelines, Gstreamer, ::testing::ValuesIn(kGstCases),
                         [](const ::testing::TestParamInfo<GstCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
