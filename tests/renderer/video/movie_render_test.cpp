// ostrel-render on movie files, end to end: clips made by ffmpeg here, the
// built renderer run on them, and what it wrote decoded again by ffmpeg.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace {

using ostrel_test::ProcessOptions;
using ostrel_test::ProcessResult;
using ostrel_test::ReadBytes;
using ostrel_test::TemporaryDirectory;

ProcessResult Run(const std::vector<std::string>& command) {
    return ostrel_test::RunProcess(command, ProcessOptions(), std::chrono::seconds(300));
}

ProcessResult Render(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {OSTREL_RENDER_BINARY, "--quiet"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Run(command);
}

// ffmpeg run to make a clip; the test stops when it fails.
void Ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult made = Run(command);
    ASSERT_EQ(made.status, 0) << made.printed;
}

// What ffmpeg prints on standard output, apart from its messages.
std::string FfmpegOutput(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.separate_errors = true;
    const ProcessResult run = ostrel_test::RunProcess(command, options, std::chrono::seconds(300));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    return run.printed;
}

// Every frame of a file's video as raw pixels, one after the other.
std::string RawFrames(const std::string& path, const std::string& format) {
    return FfmpegOutput({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                         "rawvideo", "-pix_fmt", format, "pipe:1"});
}

std::string Probe(const std::string& path, const std::string& entries) {
    ProcessOptions options;
    options.separate_errors = true;
    const ProcessResult run = ostrel_test::RunProcess(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
         "csv=p=0", path},
        options);
    EXPECT_EQ(run.status, 0) << run.errors;
    return run.printed;
}

// The frames of `clip` rendered one by one as images: decoded by ffmpeg to
// PNG, rendered by ostrel-render, read back as raw pixels.
std::string RenderedAsImages(const TemporaryDirectory& directory, const std::string& clip,
                             const std::string& format,
                             const std::vector<std::string>& controls) {
    Ffmpeg({"-i", clip, "-fps_mode", "passthrough", "-pix_fmt", format == "rgba" ? "rgba" : "rgba64be",
            directory.File("frame%d.png")});
    std::string frames;
    for (int frame = 1;; ++frame) {
        const std::string in = directory.File("frame" + std::to_string(frame) + ".png");
        if (access(in.c_str(), F_OK) != 0) break;
        const std::string out = directory.File("rendered" + std::to_string(frame) + ".png");
        std::vector<std::string> arguments = controls;
        arguments.insert(arguments.end(), {in, out});
        const ProcessResult rendered = Render(arguments);
        EXPECT_EQ(rendered.status, 0) << rendered.printed;
        frames += RawFrames(out, format);
        unlink(in.c_str());
        unlink(out.c_str());
    }
    return frames;
}

struct SizeCase {
    int width, height;
    const char* name;
};

class SameFramesAsImages : public testing::TestWithParam<SizeCase> {};

// Any size renders (no frame goes through frei0r, whose rows ffmpeg pads),
// and the lossless output holds exactly what rendering the decoded frames as
// images gives, with the same named controls, whatever the --jobs.
TEST_P(SameFramesAsImages, FromALosslessClip) {
    const SizeCase size = GetParam();
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mkv");
    const std::string side = std::to_string(std::max(size.width, 64)) + "x" +
                             std::to_string(std::max(size.height, 64));
    Ffmpeg({"-f", "lavfi", "-i",
            "testsrc2=size=" + side + ":rate=10,format=rgba,crop=" + std::to_string(size.width) + ":" +
                std::to_string(size.height) + ":0:0",
            "-frames:v", "3", "-c:v", "ffv1", clip});
    const std::vector<std::string> controls = {"--mode", "luminance", "--threshold", "12"};
    const std::string expected = RenderedAsImages(directory, clip, "rgba", controls);
    ASSERT_EQ(expected.size(), size_t(size.width) * size.height * 4 * 3);
    if (size.width > 1) {
        EXPECT_NE(expected, RawFrames(clip, "rgba")) << "the effect changed nothing";
    }

    for (const char* jobs : {"1", "2"}) {
        const std::string out = directory.File(std::string("out") + jobs + ".mkv");
        std::vector<std::string> arguments = controls;
        arguments.insert(arguments.end(), {"--jobs", jobs, clip, out});
        const ProcessResult rendered = Render(arguments);
        ASSERT_EQ(rendered.status, 0) << rendered.printed;
        EXPECT_TRUE(RawFrames(out, "rgba") == expected) << "--jobs " << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SameFramesAsImages,
                         testing::Values(SizeCase{1080, 1920, "portrait_phone"},
                                         SizeCase{101, 37, "odd"}, SizeCase{1, 1, "one_pixel"}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Movie, ATenBitSourceRendersAtSixteenBits) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("ten.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=48x32:rate=10", "-frames:v", "2", "-pix_fmt",
            "yuv444p10le", "-c:v", "ffv1", clip});
    const std::string out = directory.File("out.mkv");
    const ProcessResult rendered = Render({clip, out});
    ASSERT_EQ(rendered.status, 0) << rendered.printed;
    const std::string format = Probe(out, "stream=pix_fmt");
    EXPECT_NE(format.find("16"), std::string::npos) << format;
    EXPECT_TRUE(RawFrames(out, "rgba64le") ==
                RenderedAsImages(directory, clip, "rgba64le", {"--depth", "16"}));
}

// Turns the video track of an MP4 or MOV file a quarter turn clockwise for
// display, as a phone records one held upright: the track header's matrix,
// which ffmpeg here copies but cannot be told to write.
void TurnQuarterClockwise(const std::string& path) {
    std::string bytes = ReadBytes(path);
    const auto read32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    const auto write32 = [&](size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(uint32_t(value) >> (24 - 8 * i));
    };
    // The boxes inside [begin, end), by type: (where the body starts, where the box ends).
    const auto find = [&](size_t begin, size_t end, const char* type) {
        for (size_t at = begin; at + 8 <= end;) {
            const size_t size = read32(at);
            if (size < 8 || at + size > end) break;
            if (bytes.compare(at + 4, 4, type) == 0) return std::make_pair(at + 8, at + size);
            at += size;
        }
        return std::make_pair(size_t(0), size_t(0));
    };
    const auto moov = find(0, bytes.size(), "moov");
    ASSERT_NE(moov.first, 0u);
    const auto trak = find(moov.first, moov.second, "trak");
    ASSERT_NE(trak.first, 0u);
    const auto tkhd = find(trak.first, trak.second, "tkhd");
    ASSERT_NE(tkhd.first, 0u);
    // After version and flags: times, track, duration, reserved, layer,
    // group, volume, reserved; then a b u c d v x y w.
    const size_t matrix = tkhd.first + 4 + (bytes[tkhd.first] == 1 ? 32 : 20) + 16;
    const int32_t quarter[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) write32(matrix + 4 * size_t(i), quarter[i]);
    ostrel_test::WriteBytes(path, bytes);
}

// The rotation a player applies to a file's video, "-90" for a quarter turn
// clockwise; empty when none.
std::string Rotation(const std::string& path) {
    ProcessOptions options;
    options.separate_errors = true;
    const ProcessResult run = ostrel_test::RunProcess(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream_side_data=rotation", "-of", "default=nw=1:nk=1", path},
        options);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::string rotation = run.printed;
    while (!rotation.empty() && rotation.back() == '\n') rotation.pop_back();
    return rotation;
}

// A phone clip stored on its side with a rotation to show it upright is
// rendered upright, as it is seen: the strips run across the picture on the
// screen, exactly as rendering the upright frames as images gives, and the
// output, upright itself, carries no rotation. The rotation is the
// container's (what phones write, and ffprobe shows) or the H.264 stream's
// own, which ffmpeg applies but ffprobe does not show.
TEST(Movie, ARotatedClipIsRenderedAsShown) {
    for (const bool in_the_stream : {false, true}) {
        SCOPED_TRACE(in_the_stream ? "rotation in the H.264 stream" : "rotation in the container");
        TemporaryDirectory directory;
        const std::string clip = directory.File("phone.mp4");
        std::vector<std::string> made = {"-f", "lavfi", "-i", "testsrc2=size=48x32:rate=10",
                                         "-frames:v", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p"};
        if (in_the_stream)
            made.insert(made.end(), {"-bsf:v", "h264_metadata=display_orientation=insert:rotate=90"});
        made.push_back(clip);
        Ffmpeg(made);
        if (!in_the_stream) {
            TurnQuarterClockwise(clip);
            ASSERT_EQ(Rotation(clip), "-90") << "the clip is not turned";
        }

        const std::vector<std::string> controls = {"--mode", "luminance", "--threshold", "12"};
        const std::string expected = RenderedAsImages(directory, clip, "rgba", controls);
        ASSERT_EQ(expected.size(), size_t(32) * 48 * 4 * 3);
        ASSERT_NE(expected, RenderedAsImages(directory, clip, "rgba", {"--mode", "luminance",
                                                                       "--threshold", "12",
                                                                       "--direction", "vertical"}))
            << "the strips' direction shows nothing";
        std::vector<std::string> arguments = controls;
        arguments.insert(arguments.end(), {clip, directory.File("out.mkv")});
        const ProcessResult rendered = Render(arguments);
        ASSERT_EQ(rendered.status, 0) << rendered.printed;
        EXPECT_EQ(Probe(directory.File("out.mkv"), "stream=width,height"), "32,48\n");
        EXPECT_TRUE(RawFrames(directory.File("out.mkv"), "rgba") == expected);

        const ProcessResult played = Render({clip, directory.File("out.mp4")});
        ASSERT_EQ(played.status, 0) << played.printed;
        EXPECT_EQ(Probe(directory.File("out.mp4"), "stream=width,height"), "32,48\n");
        EXPECT_EQ(Rotation(directory.File("out.mp4")), "");
        EXPECT_EQ(Rotation(directory.File("out.mkv")), "");
    }
}

// A clip ffmpeg wrote with its index first, cut short: its frames decode up
// to the cut, with errors, which must not pass as a shorter clip.
TEST(Movie, ACutInputIsAnErrorAndTheOldOutputStays) {
    struct Case {
        const char* name;
        std::vector<std::string> encoding;
    };
    for (const Case& cut : {Case{"cut.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
                            Case{"cut.mov", {"-c:v", "prores_ks"}}}) {
        TemporaryDirectory directory;
        const std::string whole = directory.File(std::string("whole") + (cut.name + 3));
        std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25",
                                              "-frames:v", "50"};
        arguments.insert(arguments.end(), cut.encoding.begin(), cut.encoding.end());
        arguments.insert(arguments.end(), {"-movflags", "+faststart", whole});
        Ffmpeg(arguments);
        const std::string bytes = ReadBytes(whole);
        ostrel_test::WriteBytes(directory.File(cut.name), bytes.substr(0, bytes.size() * 6 / 10));
        unlink(whole.c_str());
        ostrel_test::WriteBytes(directory.File("out.mkv"), "the previous output");
        const ProcessResult rendered = Render({directory.File(cut.name), directory.File("out.mkv")});
        EXPECT_EQ(rendered.status, 2) << cut.name << ": " << rendered.printed;
        EXPECT_NE(rendered.printed.find(cut.name), std::string::npos) << rendered.printed;
        EXPECT_EQ(ReadBytes(directory.File("out.mkv")), "the previous output");
        EXPECT_EQ(directory.List(), (std::vector<std::string>{cut.name, "out.mkv"}));
    }
}

// The command lines of running ffmpeg processes that name `text`.
std::vector<std::string> ProcessesNaming(const std::string& text) {
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string command = ReadBytes(std::string("/proc/") + entry->d_name + "/cmdline");
        for (char& c : command) c = c == '\0' ? ' ' : c;
        if (command.rfind("ffmpeg ", 0) == 0 && command.find(text) != std::string::npos)
            found.push_back(command);
    }
    closedir(proc);
    return found;
}

TEST(Movie, CtrlCStopsBothFfmpegsAndLeavesNothing) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "300", "-c:v",
            "ffv1", clip});
    ostrel_test::WriteBytes(directory.File("out.mp4"), "the previous output");
    std::vector<std::string> words = {OSTREL_RENDER_BINARY, clip, directory.File("out.mp4")};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string printed;
    bool interrupted = false;
    char buffer[4096];
    for (;;) {
        pollfd wait{terminal, POLLIN, 0};
        if (poll(&wait, 1, 120000) <= 0) break;
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        printed.append(buffer, static_cast<size_t>(got));
        // Frames are being encoded: both ffmpegs run.
        if (!interrupted && printed.find("frames") != std::string::npos &&
            ProcessesNaming("-i pipe:0").size() > 0) {
            EXPECT_EQ(ProcessesNaming(clip).size(), 2u);
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(interrupted) << printed;
    EXPECT_EQ(ostrel_test::ExitStatusOf(status), 130) << printed;
    EXPECT_EQ(ReadBytes(directory.File("out.mp4")), "the previous output");
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"clip.mkv", "out.mp4"}));
    EXPECT_EQ(ProcessesNaming(clip), std::vector<std::string>());
}

// The packets of a file's first sound stream, as stored.
std::string SoundPackets(const std::string& path) {
    return FfmpegOutput({"-i", path, "-map", "0:a:0", "-c", "copy", "-f", "data", "pipe:1"});
}

TEST(Movie, TheSoundIsCopiedAsItIs) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mp4");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
            "anoisesrc", "-t", "1", "-c:v", "libx264", "-pix_fmt",
            "yuv420p", "-c:a", "aac", clip});
    const std::string out = directory.File("out.mp4");
    const ProcessResult rendered = Render({clip, out});
    ASSERT_EQ(rendered.status, 0) << rendered.printed;
    const std::string sound = SoundPackets(clip);
    ASSERT_GT(sound.size(), 1000u);
    EXPECT_TRUE(SoundPackets(out) == sound);
    EXPECT_EQ(Probe(out, "stream=codec_name,pix_fmt"), "h264,yuv420p\n");
    EXPECT_EQ(Probe(out, "stream=avg_frame_rate"), "25/1\n");
}

// The default MP4 is the render within H.264's loss: decoded, its frames are
// close to the lossless output's channel by channel, as a channel out of
// place or a frame out of step would not be.
TEST(Movie, AnMp4IsTheRenderWithinItsLoss) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10", "-frames:v", "4", "-c:v", "ffv1",
            clip});
    const ProcessResult exact = Render({clip, directory.File("exact.mkv")});
    ASSERT_EQ(exact.status, 0) << exact.printed;
    const ProcessResult approximate = Render({clip, directory.File("out.mp4")});
    ASSERT_EQ(approximate.status, 0) << approximate.printed;
    const std::string expected = RawFrames(directory.File("exact.mkv"), "rgba");
    const std::string decoded = RawFrames(directory.File("out.mp4"), "rgba");
    ASSERT_EQ(decoded.size(), expected.size());
    ASSERT_EQ(expected.size(), size_t{96} * 64 * 4 * 4);
    for (size_t channel = 0; channel < 4; ++channel) {
        double difference = 0;
        for (size_t i = channel; i < expected.size(); i += 4) {
            difference += std::abs(int{static_cast<unsigned char>(expected[i])} -
                                   int{static_cast<unsigned char>(decoded[i])});
        }
        EXPECT_LT(difference / double(expected.size() / 4), 3.0) << "channel " << channel;
    }
}

TEST(Movie, FramesSelectsFramesOfTheClip) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x30:rate=10", "-frames:v", "8", "-c:v",
            "ffv1", clip});
    ASSERT_EQ(Render({clip, directory.File("all.mkv")}).status, 0);
    const ProcessResult part = Render({"--frames", "2-4", clip, directory.File("part.mkv")});
    ASSERT_EQ(part.status, 0) << part.printed;
    const size_t frame = 40 * 30 * 4;
    EXPECT_TRUE(RawFrames(directory.File("part.mkv"), "rgba") ==
                RawFrames(directory.File("all.mkv"), "rgba").substr(2 * frame, 3 * frame));

    const ProcessResult beyond = Render({"--frames", "6-9", clip, directory.File("beyond.mkv")});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_NE(beyond.printed.find("frames 0 to 7"), std::string::npos) << beyond.printed;
    EXPECT_EQ(access(directory.File("beyond.mkv").c_str(), F_OK), -1);
}

// Every frame of a lossless output is compared when read back: options that
// make the codec store less are caught, as a format that cannot hold the
// render is for an image.
TEST(Movie, ALosslessOutputThatDiffersFromTheRenderIsRefused) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x30:rate=10", "-frames:v", "2", "-c:v",
            "ffv1", clip});
    ostrel_test::WriteBytes(directory.File("out.mkv"), "the previous output");
    const std::vector<std::string> narrowing = {"--ffmpeg-options", "-pix_fmt yuv420p", clip,
                                                directory.File("out.mkv")};
    const ProcessResult refused = Render(narrowing);
    EXPECT_EQ(refused.status, 2) << refused.printed;
    EXPECT_NE(refused.printed.find("does not keep the frames exactly"), std::string::npos)
        << refused.printed;
    EXPECT_EQ(ReadBytes(directory.File("out.mkv")), "the previous output");
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"clip.mkv", "out.mkv"}));

    std::vector<std::string> allowed = narrowing;
    allowed.insert(allowed.begin(), "--allow-lossy");
    const ProcessResult written = Render(allowed);
    EXPECT_EQ(written.status, 0) << written.printed;
    EXPECT_NE(written.printed.find("approximate"), std::string::npos) << written.printed;
    EXPECT_EQ(Probe(directory.File("out.mkv"), "stream=pix_fmt"), "yuv420p\n");
}

TEST(Movie, RefusedBeforeAnythingIsRendered) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x30:rate=10", "-frames:v", "2", "-c:v",
            "ffv1", clip});
    ASSERT_EQ(link(clip.c_str(), directory.File("same.mkv").c_str()), 0);
    struct Case {
        std::vector<std::string> arguments;
        const char* said;
    };
    for (const Case& refused : {
             Case{{"--codec", "libx264", clip, directory.File("x.mkv")}, "--allow-lossy"},
             Case{{"--depth", "32", clip, directory.File("x.mkv")}, "--depth 16"},
             Case{{"--codec", "no-such-encoder", "--allow-lossy", clip, directory.File("x.mkv")},
                  "no such video encoder"},
             Case{{clip, directory.File("x.png")}, ".mkv"},
             Case{{clip, directory.File("same.mkv")}, "the same file"},
         }) {
        const ProcessResult run = Render(refused.arguments);
        EXPECT_EQ(run.status, 2) << run.printed;
        EXPECT_NE(run.printed.find(refused.said), std::string::npos) << run.printed;
    }
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"clip.mkv", "same.mkv"}));
}

// A link named as the output is written through, as an image's is: the file
// it leads to gets the movie, made where it is missing, and the link stays.
// A circle of links is refused with nothing written.
TEST(Movie, AnOutputLinkIsWrittenThroughAndKept) {
    TemporaryDirectory directory;
    const std::string clip = directory.File("clip.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x30:rate=10", "-frames:v", "2", "-c:v",
            "ffv1", clip});
    ostrel_test::WriteBytes(directory.File("old.mkv"), "the previous output");
    ASSERT_EQ(symlink("old.mkv", directory.File("to-old.mkv").c_str()), 0);
    ASSERT_EQ(symlink("new.mkv", directory.File("to-new.mkv").c_str()), 0);
    ASSERT_EQ(symlink("loop-b.mkv", directory.File("loop-a.mkv").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.mkv", directory.File("loop-b.mkv").c_str()), 0);
    const std::string matroska = "\x1a\x45\xdf\xa3";
    for (const char* link : {"to-old.mkv", "to-new.mkv"}) {
        const ProcessResult run = Render({clip, directory.File(link)});
        ASSERT_EQ(run.status, 0) << link << ": " << run.printed;
        char target[64] = {};
        ASSERT_GT(readlink(directory.File(link).c_str(), target, sizeof target - 1), 0) << link;
        EXPECT_EQ(ReadBytes(directory.File(target)).substr(0, 4), matroska) << link;
    }
    const ProcessResult loop = Render({clip, directory.File("loop-a.mkv")});
    EXPECT_EQ(loop.status, 2) << loop.printed;
    EXPECT_NE(loop.printed.find("loop-a.mkv"), std::string::npos) << loop.printed;
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"clip.mkv", "loop-a.mkv", "loop-b.mkv",
                                                          "new.mkv", "old.mkv", "to-new.mkv",
                                                          "to-old.mkv"}));
}

}  // namespace
