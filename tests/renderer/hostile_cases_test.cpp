// ostrel-render against hostile and clumsy use, through the built binary:
// damaged and lying files made here, writes that fail part-way, signals,
// frame patterns and lists. Whatever happens, the exit status says so, an
// existing output keeps what it held, and no temporary file is left.
#include <OpenImageIO/deepdata.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/renderer/image_files.h"
#include "tests/support/process.h"
#include "tests/support/real_part.h"
#include "tests/support/temporary_directory.h"

namespace {

using ostrel_render_test::BigEndian;
using ostrel_render_test::ImageContents;
using ostrel_render_test::PngChunk;
using ostrel_render_test::ReadImage;
using ostrel_render_test::WriteImage;
using ostrel_test::ReadBytes;
using ostrel_test::TemporaryDirectory;
using ostrel_test::WriteBytes;

const char kPrevious[] = "the previous output";

using ostrel_test::ProcessOptions;
using ostrel_test::ProcessResult;
using ostrel_test::RunningProcess;

// The renderer started with standard error (and output) going to `log`.
RunningProcess StartRenderer(const std::vector<std::string>& arguments, const std::string& log,
                             const ProcessOptions& options = ProcessOptions()) {
    std::vector<std::string> command = {OSTREL_RENDER_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ostrel_test::StartProcess(command, log, options);
}

ProcessResult Wait(const RunningProcess& renderer) { return ostrel_test::WaitForProcess(renderer); }

ProcessResult RunToEnd(const std::vector<std::string>& arguments,
                       const ProcessOptions& options = {}) {
    TemporaryDirectory logs;
    return Wait(StartRenderer(arguments, logs.File("log"), options));
}

std::vector<uint8_t> Noise(int width, int height, int channels, uint32_t seed = 1) {
    std::vector<uint8_t> values(static_cast<size_t>(width) * height * channels);
    for (uint8_t& value : values) {
        seed = seed * 1664525u + 1013904223u;
        value = static_cast<uint8_t>(seed >> 24);
    }
    return values;
}

void Truncate(const std::string& path) {
    const std::string whole = ReadBytes(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
}

// ---- Lying headers, made byte by byte ------------------------------------------

// A PNG of 8-bit RGBA that claims width x height and holds no pixels: 57
// bytes up to its empty image data.
std::string LyingPng(uint32_t width, uint32_t height) {
    return "\x89PNG\r\n\x1a\n" +
           PngChunk("IHDR",
                    BigEndian(width) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5)) +
           PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           PngChunk("IEND", "");
}

std::string LittleEndian(uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i));
    return text;
}

// A 200-byte grey TIFF that claims width x height, one strip past its end.
std::string LyingTiff(uint32_t width, uint32_t height) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                             {259, 3, 1},     {262, 3, 1},      {273, 4, 200},
                             {277, 3, 1},     {278, 4, height}, {279, 4, width * height}};
    std::string bytes = std::string("II*\0", 4) + LittleEndian(8, 4) + LittleEndian(9, 2);

    for (const Entry& entry : entries) {
        bytes += LittleEndian(entry.tag, 2) + LittleEndian(entry.type, 2) + LittleEndian(1, 4);
        bytes += entry.type == 3 ? LittleEndian(entry.value, 2) + std::string(2, '\0')
                                 : LittleEndian(entry.value, 4);
    }
    bytes += LittleEndian(0, 4);
    bytes.resize(200, '\0');
    return bytes;
}

// A TIFF made of these directory entries (type 3 short or 4 long, one value
// each) and zeros up to 200 bytes.
struct TiffEntry {
    uint16_t tag, type;
    uint32_t value;
};
std::string TiffBytes(const std::vector<TiffEntry>& entries) {
    std::string bytes =
        std::string("II*\0", 4) + LittleEndian(8, 4) + LittleEndian(entries.size(), 2);
    for (const TiffEntry& entry : entries) {
        bytes += LittleEndian(entry.tag, 2) + LittleEndian(entry.type, 2) + LittleEndian(1, 4);
        bytes += entry.type == 3 ? LittleEndian(entry.value, 2) + std::string(2, '\0')
                                 : LittleEndian(entry.value, 4);
    }
    bytes += LittleEndian(0, 4);
    bytes.resize(std::max<size_t>(bytes.size(), 200), '\0');
    return bytes;
}

// An image of noise in any format OpenImageIO writes, with the image_spec's
// attributes given (bits per sample, tiles...). False when it cannot.
bool WriteNoise(const std::string& path, int width, int height, int channels, OIIO::TypeDesc type,
                int bits = 0, int tile = 0, bool deep = false) {
    std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(path);
    if (!writer) return false;
    OIIO::ImageSpec image_spec(width, height, channels, type);
    image_spec.attribute("oiio:UnassociatedAlpha", 1);
    if (bits != 0) image_spec.attribute("oiio:BitsPerSample", bits);
    image_spec.tile_width = image_spec.tile_height = tile;
    image_spec.deep = deep;
    if (!writer->open(path, image_spec)) return false;
    if (deep) {
        OIIO::DeepData samples(image_spec);
        for (int64_t pixel = 0; pixel < int64_t{width} * height; ++pixel) {
            samples.set_samples(pixel, 2);
            for (int c = 0; c < channels; ++c) {
                samples.set_deep_value(pixel, c, 0, 0.25f);
                samples.set_deep_value(pixel, c, 1, 0.5f);
            }
        }
        return writer->write_deep_image(samples) && writer->close();
    }
    const std::vector<uint8_t> noise = Noise(width, height, channels);
    std::vector<float> values(noise.begin(), noise.end());
    for (float& value : values) value /= 255.0f;
    return writer->write_image(OIIO::TypeDesc::FLOAT, values.data()) && writer->close();
}

// A 32-bit field of a file at `offset`, in the byte order of `big_endian`.
void Patch32(std::string* bytes, size_t offset, uint32_t value, bool big_endian) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[offset + i] = static_cast<char>(value >> (8 * (big_endian ? 3 - i : i)));
}

// A 10-bit RGB DPX of width x height whose user-data length says `user_data`.
std::function<std::string(const TemporaryDirectory&)> DpxClaimingUserData(int width, int height,
                                                                          uint32_t user_data) {
    return [=](const TemporaryDirectory& directory) {
        const std::string path = directory.File("in.dpx");
        if (!WriteNoise(path, width, height, 3, OIIO::TypeDesc::UINT16, 10)) return std::string();
        std::string bytes = ReadBytes(path);
        Patch32(&bytes, 32, user_data, bytes.compare(0, 4, "SDPX") == 0);
        WriteBytes(path, bytes);
        return path;
    };
}

// A 16x16 half EXR of one tile whose header says the tiles are side x side.
std::function<std::string(const TemporaryDirectory&)> ExrWithTilesOf(uint32_t side) {
    return [=](const TemporaryDirectory& directory) {
        const std::string path = directory.File("in.exr");
        if (!WriteNoise(path, 16, 16, 4, OIIO::TypeDesc::HALF, 0, 16)) return std::string();
        std::string bytes = ReadBytes(path);
        const std::string attribute("tiles\0tiledesc\0", 15);
        const size_t at = bytes.find(attribute);
        if (at == std::string::npos) return std::string();
        Patch32(&bytes, at + attribute.size() + 4, side, false);
        Patch32(&bytes, at + attribute.size() + 8, side, false);
        WriteBytes(path, bytes);
        return path;
    };
}

// A 64x64 grey progressive JPEG whose frame header claims width x height.
std::function<std::string(const TemporaryDirectory&)> ProgressiveJpegClaiming(uint16_t width,
                                                                             uint16_t height) {
    return [=](const TemporaryDirectory& directory) {
        const std::string path = directory.File("in.jpg");
        std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(path);
        OIIO::ImageSpec image_spec(64, 64, 3, OIIO::TypeDesc::UINT8);
        image_spec.attribute("jpeg:progressive", 1);
        const std::vector<uint8_t> grey(64 * 64 * 3, 128);
        if (!writer || !writer->open(path, image_spec) ||
            !writer->write_image(OIIO::TypeDesc::UINT8, grey.data()) || !writer->close())
            return std::string();
        std::string bytes = ReadBytes(path);
        const size_t frame = bytes.find("\xff\xc2");
        if (frame == std::string::npos) return std::string();
        bytes.replace(frame + 5, 4, BigEndian(static_cast<uint32_t>(height) << 16 | width));
        WriteBytes(path, bytes);
        return path;
    };
}

// Two seconds of a test picture in `codec`, made by ffmpeg with its index
// first, then cut in half.
std::function<std::string(const TemporaryDirectory&)> TruncatedMovie(const char* name,
                                                                    const char* codec) {
    return [=](const TemporaryDirectory& directory) {
        const std::string path = directory.File(name);
        const ProcessResult made = ostrel_test::RunProcess(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10",
             "-t", "2", "-c:v", codec, "-pix_fmt", "yuvj420p", "-movflags", "+faststart", path});
        if (made.status != 0) {
            ADD_FAILURE() << made.printed;
            return std::string();
        }
        Truncate(path);
        return path;
    };
}

// ---- Inputs that are damaged, lying, or not files --------------------------------

// Sanitizer builds keep the sanitizer's own allocator, so there the budget
// counts operator new alone, not what a C library mallocs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEveryAllocationCounted = false;
#else
constexpr bool kEveryAllocationCounted = true;
#endif

struct InputCase {
    const char* name;
    // Makes the input in the directory and returns its path.
    std::function<std::string(const TemporaryDirectory&)> make;
    std::vector<std::string> options;
    std::vector<std::string> mentioned;  // parts of the message
    std::vector<std::string> not_mentioned = {};
    const char* output = "out.png";  // a movie goes to a movie
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class HostileInputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(HostileInputs, ExitWithTwoLeavingTheOutputAsItWasAndNoTemporaryFile) {
    const InputCase& c = GetParam();
    TemporaryDirectory directory;
    const std::string input = c.make(directory);
    ASSERT_FALSE(input.empty());
    const std::string output = directory.File(c.output);
    WriteBytes(output, kPrevious);
    const std::vector<std::string> before = directory.List();

    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--depth", "8", input, output});
    const ProcessResult run = RunToEnd(arguments);
    EXPECT_EQ(run.status, 2) << run.printed;
    EXPECT_NE(run.printed.find(input), std::string::npos) << run.printed;
    for (const std::string& part : c.mentioned) {
        EXPECT_NE(run.printed.find(part), std::string::npos) << part << " in: " << run.printed;
    }
    for (const std::string& part : c.not_mentioned) {
        EXPECT_EQ(run.printed.find(part), std::string::npos) << part << " in: " << run.printed;
    }
    EXPECT_EQ(ReadBytes(output), kPrevious);
    EXPECT_EQ(directory.List(), before);
    // Lying headers are refused before anything of their size is allocated.
    EXPECT_LT(run.peak_kib, 1024 * 1024) << "KiB at the peak";
}

std::function<std::string(const TemporaryDirectory&)> TruncatedImage(const char* name,
                                                                     OIIO::TypeDesc type,
                                                                     int channels) {
    return [=](const TemporaryDirectory& directory) {
        const std::string path = directory.File(name);
        const std::vector<uint8_t> noise = Noise(96, 64, channels);
        std::vector<float> values(noise.begin(), noise.end());
        for (float& value : values) value /= 255.0f;
        if (!WriteImage(path, 96, 64, channels, type, OIIO::TypeDesc::FLOAT, values.data()))
            return std::string();
        Truncate(path);
        return path;
    };
}

std::function<std::string(const TemporaryDirectory&)> Bytes(const char* name, std::string bytes) {
    return [=](const TemporaryDirectory& directory) {
        WriteBytes(directory.File(name), bytes);
        return directory.File(name);
    };
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInputs,
                         ::testing::Values(InputCase{"truncated_png",
                                                     TruncatedImage("in.png", OIIO::TypeDesc::UINT8,
                                                                    4),
                                                     {},
                                                     {}},
                                           InputCase{
                                               "truncated_16bit_png",
                                               TruncatedImage("in.png", OIIO::TypeDesc::UINT16, 3),
                                               {},
                                               {}},
                                           InputCase{
                                               "truncated_float_tiff",
                                               TruncatedImage("in.tif", OIIO::TypeDesc::FLOAT, 4),
                                               {},
                                               {}},
                                           InputCase{
                                               "truncated_8bit_tiff",
                                               TruncatedImage("in.tif", OIIO::TypeDesc::UINT8, 4),
                                               {},
                                               {}},
                                           // The JPEG reader returns success and leaves its error
                                           // pending: it is found after the read that made it,
                                           // with the rows read, not only when the file closes.
                                           InputCase{
                                               "truncated_jpeg",
                                               TruncatedImage("in.jpg", OIIO::TypeDesc::UINT8, 3),
                                               {},
                                               {"rows 0 to 63", "Premature end"}},
                                           InputCase{
                                               "truncated_exr",
                                               TruncatedImage("in.exr", OIIO::TypeDesc::HALF, 4),
                                               {},
                                               {}},
                                           // No ratio of pixels to file bytes: a header that
                                           // claims more than the file holds is found out by
                                           // the reading where the budget holds the frames (its
                                           // pages untouched until read), by the budget where
                                           // not.
                                           InputCase{"png_claiming_20000x20000",
                                                     Bytes("in.png", LyingPng(20000, 20000)),
                                                     {"--memory-limit", "4G"},
                                                     {"rows 0 to"}},
                                           InputCase{"tiff_claiming_4000x4000",
                                                     Bytes("in.tif", LyingTiff(4000, 4000)),
                                                     {"--memory-limit", "4G"},
                                                     {"rows 0 to"}},
                                           InputCase{"tiff_claiming_134217728x1",
                                                     Bytes("in.tif", LyingTiff(134217728, 1)),
                                                     {"--memory-limit", "4G"},
                                                     {"rows 0 to 0"}},
                                           InputCase{"tiff_claiming_100000x10000",
                                                     Bytes("in.tif", LyingTiff(100000, 10000)),
                                                     {"--memory-limit", "4G"},
                                                     {"100000x10000", "budget of 4096 MiB"}},
                                           InputCase{"tiff_claiming_more_than_it_holds",
                                                     Bytes("in.tif", LyingTiff(1867777, 1)),
                                                     {},
                                                     {"rows 0 to 0"}},
                                           // A progressive JPEG's reader allocates the whole
                                           // image's coefficients while the file is opened.
                                           InputCase{"progressive_jpeg_claiming_16000x16000",
                                                     ProgressiveJpegClaiming(16000, 16000),
                                                     {"--memory-limit", "64M"},
                                                     kEveryAllocationCounted
                                                         ? std::vector<std::string>{"budget of 64 MiB"}
                                                         : std::vector<std::string>{}},
                                           // A cut movie goes to ffmpeg, which says what is wrong
                                           // with it; the image library's movie reader, which reads
                                           // by name and invents what is missing, never sees it.
                                           InputCase{"truncated_mjpeg_mov",
                                                     TruncatedMovie("in.mov", "mjpeg"),
                                                     {},
                                                     {"cannot read"},
                                                     {},
                                                     "out.mkv"},
                                           InputCase{"truncated_h264_mp4",
                                                     TruncatedMovie("in.mp4", "libx264"),
                                                     {},
                                                     {"cannot read"},
                                                     {"Aborted"},
                                                     "out.mkv"},
                                           // A whole, honest file that is larger than the budget
                                           // allows.
                                           InputCase{"over_the_memory_limit",
                                                     [](const TemporaryDirectory& directory) {
                                                         const std::string path =
                                                             directory.File("in.png");
                                                         WriteImage(path, 1024, 1024, 4,
                                                                    std::vector<uint8_t>(
                                                                        1024 * 1024 * 4, 9));
                                                         return path;
                                                     },
                                                     {"--memory-limit", "4M"},
                                                     {"1024x1024", "too large", "--memory-limit"}},
                                           // A frame one pixel wide: each row is padded to four
                                           // pixels, and the padding is what passes the budget.
                                           // Two padded frames need 3.05 MiB and the band
                                           // 0.38; unpadded ones would fit in 2 MiB.
                                           InputCase{"frame_whose_row_padding_passes_the_budget",
                                                     [](const TemporaryDirectory& directory) {
                                                         const std::string path =
                                                             directory.File("in.png");
                                                         WriteImage(path, 1, 100000, 4,
                                                                    Noise(1, 100000, 4));
                                                         return path;
                                                     },
                                                     {"--memory-limit", "2M"},
                                                     {"1x100000", "needs 3 MiB", "budget of 2 MiB"}},
                                           // Header fields that size the image library's own
                                           // buffers.
                                           InputCase{"dpx_claiming_2130706432_bytes_of_user_data",
                                                     DpxClaimingUserData(96, 64, 0x7f000000),
                                                     {"--memory-limit", "64M"},
                                                     {"2130706432", "user data", "damaged"}},
                                           InputCase{"dpx_user_data_over_the_budget",
                                                     DpxClaimingUserData(1024, 512, 3 << 19),
                                                     {"--memory-limit", "1M"},
                                                     {"user data", "2 MiB", "budget of 1 MiB"}},
                                           InputCase{"tiff_of_16x16_with_a_16384x16384_tile",
                                                     Bytes("in.tif", TiffBytes({{256, 3, 16},
                                                                                {257, 3, 16},
                                                                                {258, 3, 8},
                                                                                {259, 3, 1},
                                                                                {262, 3, 1},
                                                                                {277, 3, 1},
                                                                                {322, 4, 16384},
                                                                                {323, 4, 16384},
                                                                                {324, 4, 180},
                                                                                {325, 4, 16}})),
                                                     {"--memory-limit", "64M"},
                                                     {"16384x16384 tiles", "256 MiB",
                                                      "budget of 64 MiB"}},
                                           InputCase{"interlaced_png_of_16000x16000_downsampled",
                                                     [](const TemporaryDirectory& directory) {
                                                         std::string bytes = LyingPng(16000, 16000);
                                                         bytes[28] =
                                                             1;  // interlaced; the chunk's checksum
                                                                 // is not looked at first
                                                         WriteBytes(directory.File("in.png"),
                                                                    bytes);
                                                         return directory.File("in.png");
                                                     },
                                                     {"--downsample", "8", "--memory-limit", "64M"},
                                                     {"interlaced", "977 MiB", "budget of 64 MiB"}},
                                           // No header check knows EXR tiles: the allocation guard
                                           // stops the library's 512 MiB tile buffer.
                                           InputCase{"exr_of_16x16_with_an_8192x8192_tile",
                                                     ExrWithTilesOf(8192),
                                                     {"--memory-limit", "64M"},
                                                     {"512 MiB", "budget of 64 MiB"}},
                                           InputCase{"deep_exr",
                                                     [](const TemporaryDirectory& directory) {
                                                         const std::string path =
                                                             directory.File("in.exr");
                                                         return WriteNoise(path, 8, 8, 4,
                                                                           OIIO::TypeDesc::HALF, 0,
                                                                           0, true)
                                                                    ? path
                                                                    : std::string();
                                                     },
                                                     {},
                                                     {"deep images are not supported"}},
                                           InputCase{"empty_file", Bytes("in.png", ""), {}, {}},
                                           InputCase{"character_device",
                                                     [](const TemporaryDirectory&) {
                                                         return std::string("/dev/zero");
                                                     },
                                                     {},
                                                     {"device"}},
                                           InputCase{"directory",
                                                     [](const TemporaryDirectory& directory) {
                                                         return directory.path();
                                                     },
                                                     {},
                                                     {"directory"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Honest inputs and the budget -------------------------------------------------------

// A small file of a flat colour decodes to far more than 4096 bytes of pixels
// per byte of file.
TEST(HonestInputs, ASmallFileDecodingToMoreThanTheRatioIsRead) {
    TemporaryDirectory directory;
    const std::string input = directory.File("flat.webp");
    {
        OIIO::ImageSpec image_spec(512, 512, 4, OIIO::TypeDesc::UINT8);
        image_spec.attribute("compression", "lossless");
        std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(input);
        ASSERT_TRUE(writer && writer->open(input, image_spec));
        ASSERT_TRUE(writer->write_image(OIIO::TypeDesc::UINT8,
                                        std::vector<uint8_t>(512 * 512 * 4, 200).data()));
        ASSERT_TRUE(writer->close());
    }
    const size_t file_bytes = ReadBytes(input).size();
    ASSERT_GT(512u * 512u * 4u, 4096u * file_bytes) << "the case needs a file this small";
    const ProcessResult run = RunToEnd({input, directory.File("out.png")});
    EXPECT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(ReadImage(directory.File("out.png")).width, 512);
}

// The budget is shared by the --jobs, each holding a frame at a time: a
// budget that holds one frame whole does not hold two.
TEST(HonestInputs, TheBudgetIsSharedByTheJobs) {
    TemporaryDirectory directory;
    constexpr int kWidth = 4096, kHeight = 2048;  // 32 MiB a frame
    const std::vector<uint8_t> flat(static_cast<size_t>(kWidth) * kHeight * 4, 90);
    ASSERT_TRUE(WriteImage(directory.File("in1.png"), kWidth, kHeight, 4, flat));
    ASSERT_TRUE(WriteImage(directory.File("in2.png"), kWidth, kHeight, 4, flat));
    const std::vector<std::string> frames = {
        "--memory-limit",          "100M", "--frames", "1-2", directory.File("in@.png"),
        directory.File("out@.png")};
    std::vector<std::string> one_job = {"--jobs", "1"};
    one_job.insert(one_job.end(), frames.begin(), frames.end());
    const ProcessResult whole = RunToEnd(one_job);
    ASSERT_EQ(whole.status, 0) << whole.printed;
    for (const char* name : {"out1.png", "out2.png"}) std::remove(directory.File(name).c_str());

    std::vector<std::string> two_jobs = {"--jobs", "2"};
    two_jobs.insert(two_jobs.end(), frames.begin(), frames.end());
    const ProcessResult shared = RunToEnd(two_jobs);
    EXPECT_EQ(shared.status, 2) << shared.printed;
    // Refused by the frame's check, before a frame of its size is allocated
    // (the peaks do not show it under the sanitizers, whose threads hold
    // more memory of their own).
    EXPECT_NE(shared.printed.find("4096x2048 image at 8-bit needs"), std::string::npos)
        << shared.printed;
    EXPECT_NE(shared.printed.find("budget of 50 MiB"), std::string::npos) << shared.printed;
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in1.png", "in2.png"}));
}

// ---- Flat images: the budget decides, not a ratio of pixels to file bytes ----------

struct FlatCase {
    const char* name;
    const char* extension;
    int width, height, channels;
    OIIO::TypeDesc type;
    float value;              // of every channel
    const char* compression;  // empty: the writer's own
};

void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }

class FlatImages : public ::testing::TestWithParam<FlatCase> {};

// The peak of a render of one pixel: what the libraries hold of their own.
long LibrariesPeakKib() {
    static const long peak = [] {
        TemporaryDirectory directory;
        WriteImage(directory.File("one.png"), 1, 1, 4, std::vector<uint8_t>(4, 7));
        return RunToEnd({directory.File("one.png"), directory.File("out.png")}).peak_kib;
    }();
    return peak;
}

// A flat image written by the library, whose file is tiny next to its pixels,
// renders as the same pixels from a TIFF do; under a budget too small for it
// (a decompression bomb is such a file) it is refused within the budget.
TEST_P(FlatImages, RenderAsTheirPixelsAndPastTheBudgetAreRefusedWithinIt) {
    const FlatCase& c = GetParam();
    // Measured first: a child's peak counts what this process holds when it starts it.
    const long libraries_peak_kib = LibrariesPeakKib();
    TemporaryDirectory directory;
    const std::string input = directory.File(std::string("flat.") + c.extension);
    const std::string same_pixels = directory.File("same.tif");
    {
        OIIO::ImageSpec image_spec(c.width, c.height, c.channels, c.type);
        if (*c.compression != '\0') image_spec.attribute("compression", c.compression);
        std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(input);
        ASSERT_TRUE(writer && writer->open(input, image_spec)) << OIIO::geterror();
        const std::vector<float> values(static_cast<size_t>(c.width) * c.height * c.channels,
                                        c.value);
        ASSERT_TRUE(writer->write_image(OIIO::TypeDesc::FLOAT, values.data()) && writer->close())
            << writer->geterror();
        const ImageContents decoded = ReadImage(input);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_TRUE(WriteImage(same_pixels, decoded.width, decoded.height, decoded.channels,
                               decoded.format, decoded.format, decoded.raw.data()));
    }

    // Refused first, while this process holds no image.
    const ProcessResult refused =
        RunToEnd({"--memory-limit", "8M", input, directory.File("refused.tif")});
    EXPECT_EQ(refused.status, 2) << refused.printed;
    EXPECT_FALSE(std::filesystem::exists(directory.File("refused.tif")));
    if (kEveryAllocationCounted) {
        EXPECT_NE(refused.printed.find("budget of 8 MiB"), std::string::npos) << refused.printed;
        // Within the budget, and room for the allocator's and the threads' own.
        EXPECT_LT(refused.peak_kib, libraries_peak_kib + 8 * 1024 + 24 * 1024)
            << "KiB at the peak";
    }

    const ProcessResult rendered = RunToEnd({input, directory.File("out.tif")});
    ASSERT_EQ(rendered.status, 0) << rendered.printed;
    const ProcessResult expected = RunToEnd({same_pixels, directory.File("expected.tif")});
    ASSERT_EQ(expected.status, 0) << expected.printed;
    const ImageContents out = ReadImage(directory.File("out.tif"));
    EXPECT_EQ(out.width, c.width);
    EXPECT_TRUE(out.raw == ReadImage(directory.File("expected.tif")).raw);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlatImages,
    ::testing::Values(
        FlatCase{"lossless_webp_2048x2048", "webp", 2048, 2048, 4, OIIO::TypeDesc::UINT8, 0.8f,
                 "lossless"},
        FlatCase{"black_16bit_jpeg2000_2048x1080", "jp2", 2048, 1080, 3, OIIO::TypeDesc::UINT16,
                 0.0f, ""},
        FlatCase{"avif_1280x1200", "avif", 1280, 1200, 3, OIIO::TypeDesc::UINT8, 0.4f, ""},
        FlatCase{"heic_4096x4096", "heic", 4096, 4096, 3, OIIO::TypeDesc::UINT8, 0.4f, ""},
        FlatCase{"gif_4096x4096", "gif", 4096, 4096, 3, OIIO::TypeDesc::UINT8, 0.4f, ""},
        FlatCase{"png_4096x4096", "png", 4096, 4096, 4, OIIO::TypeDesc::UINT8, 0.4f, ""},
        FlatCase{"jpeg_4096x4096", "jpg", 4096, 4096, 3, OIIO::TypeDesc::UINT8, 0.4f, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest budget renders a small image in any format: the rows are read
// in bands that fit it.
class SmallestBudget : public ::testing::TestWithParam<const char*> {};

TEST_P(SmallestBudget, RendersASmallImage) {
    TemporaryDirectory directory;
    const std::string input = directory.File(std::string("in.") + GetParam());
    ASSERT_TRUE(WriteNoise(input, 96, 96, 3, OIIO::TypeDesc::UINT8)) << OIIO::geterror();
    const ProcessResult run = RunToEnd({"--memory-limit", "1M", input, directory.File("out.tif")});
    EXPECT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(ReadImage(directory.File("out.tif")).width, 96);
}

INSTANTIATE_TEST_SUITE_P(Formats, SmallestBudget,
                         ::testing::Values("png", "jpg", "tif", "exr", "webp", "gif", "dpx"));

// ---- Inputs cut short, in every format the library writes here ----------------------

struct CutFormat {
    const char* name;
    const char* extension;
    OIIO::TypeDesc type;
    int channels;
    int bits;  // 0: the type's own
    // Alters the whole file before it is cut; may be empty.
    std::function<void(std::string*)> alter;
};

void PrintTo(const CutFormat& c, std::ostream* os) { *os << c.name; }

// Where the file is cut: its bytes kept, from its whole size.
struct Cut {
    const char* name;
    std::function<size_t(size_t)> kept;
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class CutInputs : public ::testing::TestWithParam<std::tuple<CutFormat, Cut>> {};

TEST_P(CutInputs, AreRefusedWithTwoAndTheOutputKeptWhileWholeOnesRender) {
    const CutFormat& format = std::get<0>(GetParam());
    const Cut& cut = std::get<1>(GetParam());
    TemporaryDirectory directory;
    const std::string input = directory.File(std::string("in.") + format.extension);
    ASSERT_TRUE(WriteNoise(input, 96, 64, format.channels, format.type, format.bits))
        << OIIO::geterror();
    std::string bytes = ReadBytes(input);
    if (format.alter) format.alter(&bytes);
    const size_t kept = cut.kept(bytes.size());
    WriteBytes(input, bytes.substr(0, kept));
    const std::string output = directory.File("out.tif");
    WriteBytes(output, kPrevious);
    const std::vector<std::string> before = directory.List();

    const ProcessResult run = RunToEnd({"--depth", "16", input, output});
    if (kept == bytes.size()) {
        EXPECT_EQ(run.status, 0) << run.printed;
        EXPECT_EQ(ReadImage(output).width, 96);
        return;
    }
    EXPECT_EQ(run.status, 2) << kept << " of " << bytes.size() << " bytes: " << run.printed;
    EXPECT_NE(run.printed.find(input), std::string::npos) << run.printed;
    EXPECT_EQ(ReadBytes(output), kPrevious);
    EXPECT_EQ(directory.List(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutInputs,
    ::testing::Combine(
        ::testing::Values(CutFormat{"dpx_8bit", "dpx", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"dpx_10bit", "dpx", OIIO::TypeDesc::UINT16, 3, 10, {}},
                          CutFormat{"dpx_12bit", "dpx", OIIO::TypeDesc::UINT16, 3, 12, {}},
                          CutFormat{"dpx_16bit", "dpx", OIIO::TypeDesc::UINT16, 4, 0, {}},
                          // Without the size its header records, only the reads tell.
                          CutFormat{"dpx_10bit_without_its_size", "dpx", OIIO::TypeDesc::UINT16, 3,
                                    10,
                                    [](std::string* bytes) {
                                        Patch32(bytes, 16, 0xffffffffu,
                                                bytes->compare(0, 4, "SDPX") == 0);
                                    }},
                          CutFormat{"sgi_8bit", "sgi", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"sgi_16bit", "sgi", OIIO::TypeDesc::UINT16, 4, 0, {}},
                          CutFormat{"bmp", "bmp", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"targa", "tga", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"iff_8bit", "iff", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"iff_16bit", "iff", OIIO::TypeDesc::UINT16, 4, 0, {}},
                          CutFormat{"rla", "rla", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"pnm_8bit", "ppm", OIIO::TypeDesc::UINT8, 3, 0, {}},
                          CutFormat{"pnm_16bit", "ppm", OIIO::TypeDesc::UINT16, 3, 0, {}},
                          CutFormat{"fits", "fits", OIIO::TypeDesc::UINT16, 4, 0, {}},
                          CutFormat{"zfile", "zfile", OIIO::TypeDesc::FLOAT, 1, 0, {}},
                          CutFormat{"tiff", "tif", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"png", "png", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"openexr", "exr", OIIO::TypeDesc::HALF, 4, 0, {}},
                          CutFormat{"jpeg", "jpg", OIIO::TypeDesc::UINT8, 3, 0, {}},
                          CutFormat{"webp", "webp", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"hdr", "hdr", OIIO::TypeDesc::FLOAT, 3, 0, {}},
                          CutFormat{"jpeg2000", "jp2", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"heif", "heif", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"gif", "gif", OIIO::TypeDesc::UINT8, 4, 0, {}},
                          CutFormat{"ico", "ico", OIIO::TypeDesc::UINT8, 4, 0, {}}),
        ::testing::Values(Cut{"whole", [](size_t size) { return size; }},
                          Cut{"near_the_header", [](size_t size) { return size / 12; }},
                          Cut{"half", [](size_t size) { return size / 2; }},
                          // For a PNG, its closing chunk's checksum cut.
                          Cut{"all_but_the_last_byte", [](size_t size) { return size - 1; }})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// ---- Named pipes ------------------------------------------------------------------------

struct PipeCase {
    const char* extension;
    OIIO::TypeDesc type;
    int channels;
    int bits;
    int status;  // 0: decoded from memory; 2: refused at once
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.extension; }

class NamedPipes : public ::testing::TestWithParam<PipeCase> {};

TEST_P(NamedPipes, AreReadWholeOrRefusedAndTheirWriterNeverWaits) {
    const PipeCase& c = GetParam();
    TemporaryDirectory directory;
    const std::string file = directory.File(std::string("file.") + c.extension);
    ASSERT_TRUE(WriteNoise(file, 96, 64, c.channels, c.type, c.bits));
    const std::string pipe = directory.File(std::string("pipe.") + c.extension);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string output = directory.File("out.tif");
    WriteBytes(output, kPrevious);

    const RunningProcess writer = ostrel_test::StartProcess(
        {"sh", "-c", "cat \"$0\" > \"$1\"", file, pipe}, directory.File("writer.log"));
    const ProcessResult run = RunToEnd({"--depth", "16", pipe, output});
    // Whatever the renderer decided, the writer goes on.
    const ProcessResult wrote = ostrel_test::WaitForProcess(writer, std::chrono::seconds(20));
    EXPECT_FALSE(wrote.timed_out) << "the pipe's writer was left waiting";
    EXPECT_EQ(run.status, c.status) << run.printed;
    if (c.status != 0) {
        EXPECT_NE(run.printed.find("named pipe"), std::string::npos) << run.printed;
        EXPECT_EQ(ReadBytes(output), kPrevious);
        return;
    }
    // The same frame as from the file itself.
    const std::string from_file = directory.File("from_file.tif");
    ASSERT_EQ(RunToEnd({"--depth", "16", file, from_file}).status, 0);
    EXPECT_EQ(ReadImage(output).raw, ReadImage(from_file).raw);
    EXPECT_EQ(ReadImage(output).width, 96);
}

INSTANTIATE_TEST_SUITE_P(Formats, NamedPipes,
                         ::testing::Values(PipeCase{"png", OIIO::TypeDesc::UINT8, 4, 0, 0},
                                           PipeCase{"exr", OIIO::TypeDesc::HALF, 4, 0, 0},
                                           PipeCase{"dpx", OIIO::TypeDesc::UINT16, 3, 10, 0},
                                           PipeCase{"tif", OIIO::TypeDesc::UINT16, 4, 0, 0},
                                           PipeCase{"jpg", OIIO::TypeDesc::UINT8, 3, 0, 0},
                                           PipeCase{"bmp", OIIO::TypeDesc::UINT8, 4, 0, 0},
                                           PipeCase{"tga", OIIO::TypeDesc::UINT8, 4, 0, 0},
                                           PipeCase{"sgi", OIIO::TypeDesc::UINT8, 4, 0, 2},
                                           PipeCase{"fits", OIIO::TypeDesc::UINT16, 4, 0, 2},
                                           PipeCase{"rla", OIIO::TypeDesc::UINT8, 4, 0, 2}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(NamedPipes, HoldingMoreThanTheBudgetAreRefusedAndTheirWriterGoesOn) {
    TemporaryDirectory directory;
    const std::string file = directory.File("file.png");
    // 4 MiB of noise that does not compress.
    ASSERT_TRUE(WriteImage(file, 1024, 1024, 4, Noise(1024, 1024, 4)));
    const std::string pipe = directory.File("pipe.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const RunningProcess writer = ostrel_test::StartProcess(
        {"sh", "-c", "cat \"$0\" > \"$1\"", file, pipe}, directory.File("writer.log"));
    const ProcessResult run = RunToEnd({"--memory-limit", "1M", pipe, directory.File("out.png")});
    const ProcessResult wrote = ostrel_test::WaitForProcess(writer, std::chrono::seconds(20));
    EXPECT_FALSE(wrote.timed_out) << "the pipe's writer was left waiting";
    EXPECT_EQ(run.status, 2) << run.printed;
    EXPECT_NE(run.printed.find("pipe holds more than the budget of 1 MiB"), std::string::npos)
        << run.printed;
}

// ---- Writes that fail part-way -----------------------------------------------------

// A format and the depth at which it holds the render exactly.
struct FormatAtDepth {
    const char* extension;
    const char* depth;
    bool lossy = false;
};

std::vector<std::string> RenderArguments(const FormatAtDepth& format, const std::string& input,
                                         const std::string& output) {
    std::vector<std::string> arguments = {"--depth", format.depth, input, output};
    if (format.lossy) arguments.insert(arguments.begin(), "--allow-lossy");
    return arguments;
}

void PrintTo(const FormatAtDepth& c, std::ostream* os) { *os << c.extension << "@" << c.depth; }

std::string NameOf(const ::testing::TestParamInfo<FormatAtDepth>& info) {
    return std::string(info.param.extension) + "_" + info.param.depth;
}

// Writers that write files themselves (sgi, fits, rla) do not all check
// their writes: whatever cuts the write short must still show.
const FormatAtDepth kFailingWriteFormats[] = {{"png", "16"}, {"tif", "16"}, {"exr", "32"},
                                              {"sgi", "8"},  {"fits", "8"}, {"rla", "32"},
                                              {"bmp", "8"}};

class FileSizeLimit : public ::testing::TestWithParam<FormatAtDepth> {};

TEST_P(FileSizeLimit, ExitsWithOneAndKeepsTheExistingOutput) {
    TemporaryDirectory directory;
    // The effect turns noise into strips that compress well, but not below the limit.
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 256, 192, 4, Noise(256, 192, 4)));
    const std::string name = std::string("out.") + GetParam().extension;
    const std::string output = directory.File(name);
    WriteBytes(output, kPrevious);
    ProcessOptions options;
    options.file_size_limit = 1024;
    const ProcessResult run =
        RunToEnd(RenderArguments(GetParam(), directory.File("in.png"), output), options);
    EXPECT_EQ(run.status, 1) << run.printed;
    EXPECT_NE(run.printed.find(output), std::string::npos) << run.printed;
    EXPECT_EQ(ReadBytes(output), kPrevious);
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", name}));
}

INSTANTIATE_TEST_SUITE_P(Formats, FileSizeLimit, ::testing::ValuesIn(kFailingWriteFormats), NameOf);

class FullDisk : public ::testing::TestWithParam<FormatAtDepth> {};

TEST_P(FullDisk, ExitsWithOneAndKeepsTheExistingOutput) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 512, 512, 4, Noise(512, 512, 4)));
    const std::string disk = directory.File("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) {
        OSTREL_CANNOT_RUN() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the file-size limit cases cover a failing write";
    }
    const std::string name = std::string("out.") + GetParam().extension;
    const std::string output = disk + "/" + name;
    WriteBytes(output, kPrevious);
    const ProcessResult run =
        RunToEnd(RenderArguments(GetParam(), directory.File("in.png"), output));
    EXPECT_EQ(run.status, 1) << run.printed;
    EXPECT_NE(run.printed.find(output), std::string::npos) << run.printed;
    EXPECT_EQ(ReadBytes(output), kPrevious);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{name});
    umount(disk.c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, ::testing::ValuesIn(kFailingWriteFormats), NameOf);
// Writers that write files themselves and whose encoder is judged first.
INSTANTIATE_TEST_SUITE_P(LossyFormats, FullDisk,
                         ::testing::Values(FormatAtDepth{"heic", "8", true},
                                           FormatAtDepth{"avif", "8", true}),
                         NameOf);

// A flush to the disk that fails, made so by a preloaded library: the
// temporary file's, before it replaces anything, and the directory's, after
// the rename.
struct FlushCase {
    const char* fails;  // OSTREL_FAIL_FSYNC
    const char* mentioned;
    bool replaced;  // whether the new output is already in place
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.fails; }

class FailingFlush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(FailingFlush, ExitsWithOneLeavingNoTemporaryFileAndNoHalfWrittenOutput) {
    const FlushCase& c = GetParam();
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 32, 24, 4, Noise(32, 24, 4)));
    const std::string output = directory.File("out.png");
    WriteBytes(output, kPrevious);
    ProcessOptions options;
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    options.environment = {
        std::string("LD_PRELOAD=") + OSTREL_FAILING_FSYNC,
        std::string("OSTREL_FAIL_FSYNC=") + c.fails,
        // The sanitizer build wants its runtime first; the library may come before it.
        std::string("ASAN_OPTIONS=") + (sanitizer_options ? sanitizer_options : "") +
            ":verify_asan_link_order=0"};
    const ProcessResult run = RunToEnd({directory.File("in.png"), output}, options);
    EXPECT_EQ(run.status, 1) << run.printed;
    EXPECT_NE(run.printed.find(c.mentioned), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find(output), std::string::npos) << run.printed;
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", "out.png"}));
    if (c.replaced) {
        // The rename is done and cannot be undone; the file in place is whole.
        EXPECT_EQ(ReadImage(output).width, 32);
    } else {
        EXPECT_EQ(ReadBytes(output), kPrevious);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Each, FailingFlush,
    ::testing::Values(FlushCase{"file", "flushing it to the disk failed", false},
                      FlushCase{"directory", "could not flush its directory", true}),
    [](const auto& info) { return std::string(info.param.fails); });

// ---- Signals ------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int signal_number;
    int status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> {};

// Waits until the process holds `path` open (a pipe it waits on).
void WaitUntilOpen(pid_t pid, const std::string& path) {
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (int poll = 0; poll < 1000; ++poll) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable) == path) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << path << " was never opened";
}

// Waits until the renderer writes an output into `directory`: it holds an
// unnamed file there open, or a named temporary one is there. False if it
// ended first.
bool WaitUntilWriting(pid_t pid, const TemporaryDirectory& directory) {
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    // How the kernel shows an unnamed file: "DIRECTORY/#INODE (deleted)".
    const std::string unnamed = std::filesystem::canonical(directory.path()).string() + "/#";
    for (int poll = 0; poll < 80000; ++poll) {
        for (const std::string& name : directory.List()) {
            if (name.rfind(".ostrel-", 0) == 0) return true;
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable).string().rfind(unnamed, 0) ==
                0)
                return true;
        }
        if (error) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return false;
}

// A named pipe that no one writes: the renderer waits on its input until the
// signal stops it.
TEST_P(Signals, StopAWaitOnTheInputAtOnceWithTheSignalsStatus) {
    const SignalCase& c = GetParam();
    TemporaryDirectory directory;
    const std::string input = directory.File("in.png");
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    const std::string output = directory.File("out.png");
    WriteBytes(output, kPrevious);
    const RunningProcess child = StartRenderer({input, output}, directory.File("log"));
    WaitUntilOpen(child.pid, input);
    kill(child.pid, c.signal_number);
    const ProcessResult run = Wait(child);
    EXPECT_EQ(run.status, c.status) << run.printed;
    EXPECT_NE(run.printed.find("cancelled"), std::string::npos) << run.printed;
    EXPECT_EQ(ReadBytes(output), kPrevious);
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", "log", "out.png"}));
}

// While the output is being written, a first signal asks for a cancel and a
// second ends the process at once: either way the temporary file goes.
TEST_P(Signals, WhileWritingLeaveNoTemporaryFileAfterASecondSignal) {
    const SignalCase& c = GetParam();
    TemporaryDirectory directory;
    constexpr int kSide = 1500;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kSide, kSide, 4, Noise(kSide, kSide, 4)));
    const std::string output = directory.File("out.png");
    WriteBytes(output, kPrevious);
    const RunningProcess child =
        StartRenderer({"--depth", "16", directory.File("in.png"), output}, directory.File("log"));
    // Stop the process while it writes, then queue two different stopping
    // signals.
    ASSERT_TRUE(WaitUntilWriting(child.pid, directory)) << "no write was seen";
    kill(child.pid, SIGSTOP);
    const int other = c.signal_number == SIGINT ? SIGTERM : SIGINT;
    kill(child.pid, c.signal_number);
    kill(child.pid, other);
    kill(child.pid, SIGCONT);
    const ProcessResult run = Wait(child);
    // Pending signals arrive lowest number first; the second one decides.
    const int second = std::max(c.signal_number, other);
    EXPECT_TRUE(run.status == 128 + second || run.status == 128 + c.signal_number ||
                run.status == 128 + other)
        << run.status << ": " << run.printed;
    EXPECT_EQ(ReadBytes(output), kPrevious);
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", "log", "out.png"}));
}

// With --jobs every worker stops, the one waiting on a pipe that no one
// writes as well as the one rendering.
TEST_P(Signals, StopEveryWorkerAtOnce) {
    const SignalCase& c = GetParam();
    TemporaryDirectory directory;
    const std::string waiting = directory.File("in1.png");
    ASSERT_EQ(mkfifo(waiting.c_str(), 0600), 0);
    ASSERT_TRUE(WriteImage(directory.File("in2.png"), 1500, 1500, 4, Noise(1500, 1500, 4)));
    for (const char* name : {"out1.png", "out2.png"}) WriteBytes(directory.File(name), kPrevious);
    const std::vector<std::string> before = directory.List();
    const RunningProcess child =
        StartRenderer({"--jobs", "2", "--frames", "1-2", "--depth", "16", directory.File("in@.png"),
                       directory.File("out@.png")},
                      directory.File("log"));
    WaitUntilOpen(child.pid, waiting);
    kill(child.pid, c.signal_number);
    const auto sent = std::chrono::steady_clock::now();
    const ProcessResult run = ostrel_test::WaitForProcess(child, std::chrono::seconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    EXPECT_EQ(run.status, c.status) << run.printed;
    for (const char* name : {"out1.png", "out2.png"})
        EXPECT_EQ(ReadBytes(directory.File(name)), kPrevious) << name;
    std::vector<std::string> after = directory.List();
    after.erase(std::remove(after.begin(), after.end(), "log"), after.end());
    EXPECT_EQ(after, before);
}

// A stopping signal that was ignored when the renderer started (nohup)
// stays ignored; the others still stop it.
TEST_P(Signals, IgnoredAtTheStartStayIgnored) {
    const SignalCase& c = GetParam();
    TemporaryDirectory directory;
    const std::string input = directory.File("in.png");
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    ProcessOptions options;
    options.ignored_signals = {c.signal_number};
    const RunningProcess child =
        StartRenderer({input, directory.File("out.png")}, directory.File("log"), options);
    WaitUntilOpen(child.pid, input);
    kill(child.pid, c.signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int wait_status = 0;
    EXPECT_EQ(waitpid(child.pid, &wait_status, WNOHANG), 0) << "the ignored signal stopped it";
    const int other = c.signal_number == SIGTERM ? SIGINT : SIGTERM;
    kill(child.pid, other);
    const ProcessResult run = Wait(child);
    EXPECT_EQ(run.status, 128 + other) << run.printed;
}

INSTANTIATE_TEST_SUITE_P(Each, Signals,
                         ::testing::Values(SignalCase{"interrupt", SIGINT, 130},
                                           SignalCase{"terminate", SIGTERM, 143},
                                           SignalCase{"hang_up", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every signal there is, SIGKILL included, at a random moment of a write:
// the old output stays whole and no temporary file is left. Where the file
// system has no unnamed files (played by a preloaded library), every signal
// that can be caught removes the named one; SIGKILL cannot be.
struct TemporaryKind {
    const char* name;
    bool unnamed;
};

class EverySignal : public ::testing::TestWithParam<TemporaryKind> {};

// One render into a directory of its own, sent `signal_number` `delay`
// after its write began (none for 0); what it left, checked.
void SignalDuringAWrite(int signal_number, std::chrono::milliseconds delay, const std::string& input,
                        int side, const ProcessOptions& options, std::chrono::milliseconds* write) {
    TemporaryDirectory directory;
    const std::string output = directory.File("out.png");
    WriteBytes(output, kPrevious);
    const RunningProcess child =
        StartRenderer({"--depth", "16", input, output}, directory.File("log"), options);
    const bool writing = WaitUntilWriting(child.pid, directory);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(delay);
    if (signal_number != 0) {
        kill(child.pid, signal_number);
        kill(child.pid, SIGCONT);  // after a signal that stops it
    }
    const ProcessResult run = Wait(child);
    if (write != nullptr)
        *write = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
    const std::string what = (signal_number != 0 ? strsignal(signal_number) : "no signal") +
                             std::string(", ") + std::to_string(delay.count()) +
                             " ms into the write: ";
    EXPECT_TRUE(writing) << what << run.printed;
    // Ended by the signal, or not ended by it and finished.
    EXPECT_TRUE(run.status == 0 || run.status == 128 + signal_number)
        << what << run.status << ": " << run.printed;
    // The old output, or (only if the signal came after the new one had its
    // name, or none came) the whole new one.
    const bool old_kept = ReadBytes(output) == kPrevious;
    EXPECT_TRUE(run.status == 0 ? !old_kept : old_kept || ReadImage(output).width == side)
        << what << run.status;
    if (!old_kept) {
        EXPECT_EQ(ReadImage(output).width, side) << what;
    }
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"log", "out.png"})) << what;
}

TEST_P(EverySignal, AtARandomMomentOfAWriteLeavesNoTemporaryFileAndTheOldOutputWhole) {
    TemporaryDirectory directory;
    constexpr int kSide = 1000;
    const std::string input = directory.File("in.png");
    ASSERT_TRUE(WriteImage(input, kSide, kSide, 4, Noise(kSide, kSide, 4)));
    ProcessOptions options;
    if (!GetParam().unnamed) {
        const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
        options.environment = {std::string("LD_PRELOAD=") + OSTREL_FAILING_FSYNC,
                               "OSTREL_NO_TMPFILE=1",
                               std::string("ASAN_OPTIONS=") +
                                   (sanitizer_options ? sanitizer_options : "") +
                                   ":verify_asan_link_order=0"};
    }
    // How long a write takes here: the moments are drawn from it.
    std::chrono::milliseconds write{0};
    SignalDuringAWrite(0, write, input, kSide, options, &write);
    ASSERT_FALSE(HasFailure());
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, static_cast<int>(write.count()));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", a write takes " +
                 std::to_string(write.count()) + " ms");
    std::vector<int> signal_numbers;
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        // Those the C library keeps for itself cannot be sent meaningfully.
        struct sigaction unused;
        if (signal_number != SIGKILL && signal_number != SIGSTOP &&
            sigaction(signal_number, nullptr, &unused) != 0)
            continue;
        if (!GetParam().unnamed && signal_number == SIGKILL) continue;
        signal_numbers.push_back(signal_number);
    }
    EXPECT_GT(signal_numbers.size(), 50u);
    // A few renders at a time, each in a directory of its own.
    constexpr size_t kAtOnce = 4;
    for (size_t first = 0; first < signal_numbers.size(); first += kAtOnce) {
        std::vector<std::thread> renders;
        for (size_t i = first; i < std::min(first + kAtOnce, signal_numbers.size()); ++i) {
            const std::chrono::milliseconds delay(moment(random));
            renders.emplace_back(SignalDuringAWrite, signal_numbers[i], delay, input, kSide,
                                 options, nullptr);
        }
        for (std::thread& render : renders) render.join();
    }
}

// Unsanitized builds only. Under AddressSanitizer a render of this sweep hung
// now and then (two of some 120, once after an ignored SIGPIPE, so not through
// the signal), and the named kind's library is preloaded against the
// sanitizer's link order.
#if defined(__SANITIZE_ADDRESS__)
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EverySignal);
#else
INSTANTIATE_TEST_SUITE_P(Each, EverySignal,
                         ::testing::Values(TemporaryKind{"unnamed", true},
                                           TemporaryKind{"named", false}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// ---- Names and frame lists ---------------------------------------------------------

TEST(FramePatterns, AWidePatternIsWrittenWholeSoFramesNeverShareAFile) {
    TemporaryDirectory directory;
    for (int frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(WriteImage(directory.File("in." + std::to_string(frame) + ".png"), 8, 8, 4,
                               Noise(8, 8, 4, frame)));
    }
    const ProcessResult run = RunToEnd(
        {"--frames", "1-3", directory.File("in.%d.png"), directory.File("out.############.png")});
    ASSERT_EQ(run.status, 0) << run.printed;
    const std::string zeros(47, '0');
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(ReadImage(directory.File("out." + zeros + std::to_string(frame) + ".png")).width,
                  8)
            << frame;
    }
    EXPECT_EQ(directory.List().size(), 6u);
    const ProcessResult printf_style =
        RunToEnd({"--frames", "2", directory.File("in.%d.png"), directory.File("o.%033d.png")});
    ASSERT_EQ(printf_style.status, 0) << printf_style.printed;
    EXPECT_EQ(ReadImage(directory.File("o." + std::string(32, '0') + "2.png")).width, 8);
}

TEST(FrameLists, ALongListCostsNoMemoryBeforeItsFirstFrame) {
    TemporaryDirectory directory;
    const ProcessResult run = RunToEnd(
        {"--frames", "1-10000000", directory.File("in.#.png"), directory.File("out.#.png")});
    EXPECT_EQ(run.status, 2) << run.printed;
    EXPECT_NE(run.printed.find(directory.File("in.0001.png")), std::string::npos) << run.printed;
    // Ten million names would take gigabytes.
    EXPECT_LT(run.peak_kib, 512 * 1024) << "KiB at the peak";
    EXPECT_TRUE(directory.List().empty());
}

TEST(FrameLists, NoOutputReplacesAnInputStillToBeRead) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("x0001.png"), 8, 8, 4, Noise(8, 8, 4, 1)));
    ASSERT_TRUE(WriteImage(directory.File("x10001.png"), 8, 8, 4, Noise(8, 8, 4, 2)));
    const std::string later_input = ReadBytes(directory.File("x10001.png"));
    // Frame 1 writes x10001.png, which frame 10001 reads after it.
    const ProcessResult run = RunToEnd(
        {"--frames", "1,10001", directory.File("x#.png"), directory.path() + "/./x1#.png"});
    EXPECT_EQ(run.status, 2) << run.printed;
    EXPECT_NE(run.printed.find("frame 1 "), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("frame 10001"), std::string::npos) << run.printed;
    EXPECT_EQ(ReadBytes(directory.File("x10001.png")), later_input);
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"x0001.png", "x10001.png"}));
    // The same directory through a bind mount: the same files.
    TemporaryDirectory mounted;
    ASSERT_EQ(mount(directory.path().c_str(), mounted.path().c_str(), nullptr, MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    const ProcessResult bound =
        RunToEnd({"--frames", "1,10001", directory.File("x#.png"), mounted.File("x1#.png")});
    umount(mounted.path().c_str());
    EXPECT_EQ(bound.status, 2) << bound.printed;
    EXPECT_EQ(ReadBytes(directory.File("x10001.png")), later_input);
    // Names are compared by the files they lead to: a held frame (a link to
    // the frame before) rendered in place would get the effect twice, and a
    // hard link of a later input would be replaced; "./" and ".." change nothing.
    TemporaryDirectory held;
    ASSERT_TRUE(WriteImage(held.File("f0001.png"), 8, 8, 4, Noise(8, 8, 4, 3)));
    ASSERT_EQ(symlink("f0001.png", held.File("f0002.png").c_str()), 0);
    ASSERT_EQ(link(held.File("f0001.png").c_str(), held.File("g0001.png").c_str()), 0);
    const std::string held_input = ReadBytes(held.File("f0001.png"));
    const std::string spelled = held.path() + "/./../" + std::filesystem::path(held.path()).filename().string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--frames", "1-2", held.File("f#.png"), spelled + "/f#.png"},
          std::vector<std::string>{"--frames", "1-2", held.File("f#.png"), held.File("g#.png")},
          std::vector<std::string>{"--frames", "1-2", "--jobs", "2", held.File("f#.png"),
                                   spelled + "/./f#.png"}}) {
        const ProcessResult refused = RunToEnd(arguments);
        EXPECT_EQ(refused.status, 2) << arguments[1] << ": " << refused.printed;
        EXPECT_NE(refused.printed.find("nothing was rendered"), std::string::npos)
            << refused.printed;
        EXPECT_EQ(ReadBytes(held.File("f0001.png")), held_input);
    }
    // A frame's own input is read whole before its output replaces it.
    const std::string own = directory.File("x0001.png");
    const std::string before = ReadBytes(own);
    const ProcessResult in_place = RunToEnd({own, own});
    ASSERT_EQ(in_place.status, 0) << in_place.printed;
    EXPECT_NE(ReadBytes(own), before);
    EXPECT_EQ(ReadImage(own).width, 8);
}

// ---- Outputs that are not regular files ---------------------------------------------

// What the output's name holds before the render.
struct OutputKind {
    const char* name;
    std::function<int(const std::string& output)> make;  // 0 when made
};

void PrintTo(const OutputKind& c, std::ostream* os) { *os << c.name; }

class SpecialOutputs : public ::testing::TestWithParam<OutputKind> {};

// Refused before anything is rendered and left as they are, whether named
// directly or through a link.
TEST_P(SpecialOutputs, AreRefusedWithTwoAndLeftAsTheyAre) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 8, 8, 4, Noise(8, 8, 4)));
    const std::string output = directory.File("out.png");
    ASSERT_EQ(GetParam().make(output), 0) << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(lstat(output.c_str(), &before), 0);
    for (const std::string& name : {output, directory.File("link.png")}) {
        if (name != output) {
            ASSERT_EQ(symlink("out.png", name.c_str()), 0);
        }
        const ProcessResult run = RunToEnd({directory.File("in.png"), name});
        EXPECT_EQ(run.status, 2) << run.printed;
        EXPECT_NE(run.printed.find("not a regular file"), std::string::npos) << run.printed;
        struct stat after;
        ASSERT_EQ(lstat(output.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", "link.png", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialOutputs,
    ::testing::Values(
        OutputKind{"directory", [](const std::string& path) { return mkdir(path.c_str(), 0755); }},
        OutputKind{"named_pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0644); }},
        OutputKind{"device",
                   [](const std::string& path) { return symlink("/dev/null", path.c_str()); }},
        OutputKind{"socket",
                   [](const std::string& path) {
                       const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
                       sockaddr_un address{};
                       address.sun_family = AF_UNIX;
                       std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                                     path.c_str());
                       const int bound = bind(
                           listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
                       close(listening);
                       return bound;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A link is written through to its target and kept; the target keeps its
// permissions, and a new file gets no more than the umask allows.
TEST(LinkedOutputs, AreWrittenThroughKeepingTheLinkAndTheTargetsPermissions) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 8, 8, 4, Noise(8, 8, 4)));
    const std::string target = directory.File("target.png");
    WriteBytes(target, kPrevious);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("target.png", directory.File("link.png").c_str()), 0);
    ASSERT_EQ(symlink("new.png", directory.File("dangling.png").c_str()), 0);
    const mode_t mask = umask(077);
    const ProcessResult through = RunToEnd({directory.File("in.png"), directory.File("link.png")});
    const ProcessResult dangling =
        RunToEnd({directory.File("in.png"), directory.File("dangling.png")});
    const ProcessResult fresh = RunToEnd({directory.File("in.png"), directory.File("fresh.png")});
    umask(mask);
    for (const ProcessResult* run : {&through, &dangling, &fresh})
        ASSERT_EQ(run->status, 0) << run->printed;
    struct stat status;
    for (const char* name : {"link.png", "dangling.png"}) {
        ASSERT_EQ(lstat(directory.File(name).c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << name;
    }
    EXPECT_EQ(ReadImage(target).width, 8);
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    for (const char* name : {"new.png", "fresh.png"}) {
        ASSERT_EQ(stat(directory.File(name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_mode & 07777, 0600u) << name;
    }
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"dangling.png", "fresh.png", "in.png",
                                                          "link.png", "new.png", "target.png"}));
}

// ---- Standard output and error -------------------------------------------------------

// Standard error a pipe that nobody reads any more, or closed: the exit
// status is the render's, and nothing is left behind.
TEST(StandardError, ClosedChangesNeitherTheStatusNorTheFiles) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 64, 64, 4, Noise(64, 64, 4)));
    const std::string output = directory.File("out.png");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {{{directory.File("in.png"), output}, 0},
                          {{directory.File("missing.png"), output}, 2},
                          {{"--frames", "1-3", directory.File("in#.png"), output}, 2},
                          {{"--help"}, 0}};
    for (bool pipe_closed : {true, false}) {
        for (const Case& c : cases) {
            WriteBytes(output, kPrevious);
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (pipe_closed) {
                    dup2(ends[1], STDOUT_FILENO);
                    dup2(ends[1], STDERR_FILENO);
                } else {
                    close(STDOUT_FILENO);
                    close(STDERR_FILENO);
                }
                close(ends[0]);
                close(ends[1]);
                std::vector<char*> argv = {const_cast<char*>(OSTREL_RENDER_BINARY)};
                for (const std::string& argument : c.arguments)
                    argv.push_back(const_cast<char*>(argument.c_str()));
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(127);
            }
            close(ends[0]);  // nobody reads
            close(ends[1]);
            int wait_status = 0;
            ASSERT_EQ(waitpid(child, &wait_status, 0), child);
            EXPECT_EQ(ostrel_test::ExitStatusOf(wait_status), c.status)
                << c.arguments[0] << (pipe_closed ? ", a closed pipe" : ", closed");
            if (c.status == 0 && c.arguments.size() == 2) {
                EXPECT_EQ(ReadImage(output).width, 64);
            } else {
                EXPECT_EQ(ReadBytes(output), kPrevious);
            }
            EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", "out.png"}));
        }
    }
}

TEST(FileNames, WithoutFramesPatternCharactersAreCharactersOfTheName) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("icon@2x.png"), 8, 8, 4, Noise(8, 8, 4)));
    const ProcessResult run =
        RunToEnd({directory.File("icon@2x.png"), directory.File("out#1%04d.png")});
    ASSERT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(ReadImage(directory.File("out#1%04d.png")).width, 8);
    // A pattern in a name that is no file is most likely a forgotten --frames.
    const ProcessResult missing =
        RunToEnd({directory.File("shot.#.png"), directory.File("out.png")});
    EXPECT_EQ(missing.status, 2) << missing.printed;
    EXPECT_NE(missing.printed.find("--frames"), std::string::npos) << missing.printed;
}

TEST(OutputNames, AnyLegalLengthWorks) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 8, 8, 4, Noise(8, 8, 4)));
    const std::string name = std::string(255 - 4, 'n') + ".png";
    const ProcessResult run = RunToEnd({directory.File("in.png"), directory.File(name)});
    ASSERT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", name}));
}

TEST(PluginOption, ABareNameIsAFileInTheCurrentDirectory) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 8, 8, 4, Noise(8, 8, 4)));
    ASSERT_EQ(symlink(OSTREL_FAILING_EFFECT, directory.File("mine.so").c_str()), 0);
    ProcessOptions options;
    options.directory = directory.path();
    // The failing effect, found in the directory: its own error, not a load failure.
    const ProcessResult run = RunToEnd({"--plugin", "mine.so", "in.png", "out.png"}, options);
    EXPECT_EQ(run.status, 1) << run.printed;
    EXPECT_NE(run.printed.find("512"), std::string::npos) << run.printed;
    // A bare name that is not in the directory is not searched for elsewhere.
    const ProcessResult missing = RunToEnd({"--plugin", "libc.so.6", "in.png", "out.png"}, options);
    EXPECT_EQ(missing.status, 2) << missing.printed;
    EXPECT_NE(missing.printed.find("./libc.so.6"), std::string::npos) << missing.printed;
}

// ---- Lossy outputs on request ---------------------------------------------------------

TEST(LossyOutputs, AreWrittenOnlyOnRequestAndWithAWarning) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 16, 16, 4, Noise(16, 16, 4)));
    for (const char* name : {"out.jpg", "out.gif", "out.webp"}) {
        const ProcessResult refused = RunToEnd({directory.File("in.png"), directory.File(name)});
        EXPECT_EQ(refused.status, 2) << name << ": " << refused.printed;
        const ProcessResult allowed =
            RunToEnd({"--allow-lossy", directory.File("in.png"), directory.File(name)});
        EXPECT_EQ(allowed.status, 0) << name << ": " << allowed.printed;
        EXPECT_NE(allowed.printed.find("warning"), std::string::npos) << allowed.printed;
        EXPECT_NE(allowed.printed.find("approximate"), std::string::npos) << allowed.printed;
        EXPECT_EQ(ReadImage(directory.File(name)).width, 16) << name;
    }
    // An exact format says nothing, asked or not.
    const ProcessResult exact =
        RunToEnd({"--allow-lossy", directory.File("in.png"), directory.File("out.png")});
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(exact.printed, "");
}

// ---- Every output format, read back ------------------------------------------------

// The file's first four channels converted to `type`; empty when it cannot
// be read.
std::vector<unsigned char> ReadAs(const std::string& path, OIIO::TypeDesc type, int* width,
                                  int* height) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path, &config);
    if (!input || input->spec().nchannels < 4) return {};
    *width = input->spec().width;
    *height = input->spec().height;
    std::vector<unsigned char> values(static_cast<size_t>(*width) * *height * 4 * type.size());
    if (!input->read_image(0, 0, 0, 4, type, values.data())) return {};
    return values;
}

struct OutputFormatCase {
    const char* extension;
    const char* exact;    // depths at which the format must hold the render
    const char* refused;  // depths at which it cannot; any other may be either
    // Whether --allow-lossy must write it where it is refused; if not, it
    // may still be refused (a writer that takes one channel only).
    bool written_when_lossy = true;
};

void PrintTo(const std::tuple<OutputFormatCase, const char*>& c, std::ostream* os) {
    *os << std::get<0>(c).extension << "@" << std::get<1>(c);
}

class OutputFormats : public ::testing::TestWithParam<std::tuple<OutputFormatCase, const char*>> {};

// Partial alpha over every colour: a format either gives back exactly what
// was rendered, or it is refused and the old output stays; asked to be lossy
// it writes a whole file and says it is approximate.
TEST_P(OutputFormats, HoldTheRenderExactlyOrAreRefusedLeavingTheOldOutput) {
    const OutputFormatCase& format = std::get<0>(GetParam());
    const std::string depth = std::get<1>(GetParam());
    const bool exact = std::string(format.exact).find(depth) != std::string::npos;
    const bool refused = std::string(format.refused).find(depth) != std::string::npos;
    TemporaryDirectory directory;
    constexpr int kWidth = 96, kHeight = 80;  // JPEG 2000 wants no less
    ASSERT_TRUE(
        WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Noise(kWidth, kHeight, 4)));
    // The render as TIFF holds it at every depth.
    const ProcessResult reference =
        RunToEnd({"--depth", depth, directory.File("in.png"), directory.File("render.tif")});
    ASSERT_EQ(reference.status, 0) << reference.printed;
    const std::string name = std::string("out.") + format.extension;
    const std::string output = directory.File(name);
    WriteBytes(output, kPrevious);

    const ProcessResult run = RunToEnd({"--depth", depth, directory.File("in.png"), output});
    if (exact) {
        EXPECT_EQ(run.status, 0) << run.printed;
    }
    if (refused) {
        EXPECT_EQ(run.status, 2) << run.printed;
    }
    ASSERT_TRUE(run.status == 0 || run.status == 2) << run.printed;
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", name, "render.tif"}));
    const OIIO::TypeDesc type = depth == "8"    ? OIIO::TypeDesc::UINT8
                                : depth == "16" ? OIIO::TypeDesc::UINT16
                                                : OIIO::TypeDesc::FLOAT;
    int width = 0, height = 0;
    if (run.status == 0) {
        EXPECT_EQ(run.printed, "");
        const std::vector<unsigned char> written = ReadAs(output, type, &width, &height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        EXPECT_TRUE(written == ReadAs(directory.File("render.tif"), type, &width, &height))
            << name << " does not hold the render it was given";
        return;
    }
    EXPECT_NE(run.printed.find(output), std::string::npos) << run.printed;
    EXPECT_EQ(ReadBytes(output), kPrevious);
    const ProcessResult lossy =
        RunToEnd({"--allow-lossy", "--depth", depth, directory.File("in.png"), output});
    if (!format.written_when_lossy && lossy.status == 2) {
        EXPECT_EQ(ReadBytes(output), kPrevious);
        EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", name, "render.tif"}));
        return;
    }
    ASSERT_EQ(lossy.status, 0) << lossy.printed;
    EXPECT_NE(lossy.printed.find("approximate"), std::string::npos) << lossy.printed;
    const ImageContents approximate = ReadImage(output);
    EXPECT_EQ(approximate.width, kWidth);
    EXPECT_EQ(approximate.height, kHeight);
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", name, "render.tif"}));
}

const OutputFormatCase kKnownOutputFormats[] = {{"png", "8 16", "32"},
                                                {"tif", "8 16 32", ""},
                                                {"exr", "32", "8 16"},
                                                // Its 16-bit alpha comes back byte-swapped.
                                                {"iff", "8", "16 32"},
                                                {"sgi", "", "32"},
                                                {"fits", "", ""},
                                                {"rla", "", ""},
                                                {"bmp", "", "16 32"},
                                                {"tga", "", "16 32"},
                                                {"dpx", "", ""},
                                                {"ico", "", "16 32"},
                                                // Lossy or with a palette.
                                                {"hdr", "", "8 16 32"},
                                                {"jpg", "", "8 16 32"},
                                                {"webp", "", "8 16 32"},
                                                {"jp2", "", "8 16 32"},
                                                {"gif", "", "8 16 32"},
                                                {"heic", "", "8 16 32"},
                                                {"avif", "", "8 16 32"},
                                                {"jxl", "", "8 16 32"},
                                                {"ppm", "", "8 16 32"}};

// The format OpenImageIO writes for each extension, from its list
// ("tiff:tif,tiff;jpeg:jpg,...").
std::vector<std::pair<std::string, std::string>> ExtensionsAndFormats() {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream formats(OIIO::get_string_attribute("extension_list"));
    std::string entry;
    while (std::getline(formats, entry, ';')) {
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream extensions(entry.substr(colon + 1));
        std::string extension;
        while (std::getline(extensions, extension, ','))
            pairs.emplace_back(extension, entry.substr(0, colon));
    }
    return pairs;
}

// The known formats the library can write, and every other format it can
// write under its first extension, with nothing known of it: the read-back
// must judge formats that no one here has named.
std::vector<OutputFormatCase> WritableOutputFormats() {
    const auto pairs = ExtensionsAndFormats();
    std::istringstream writable_list(OIIO::get_string_attribute("output_format_list"));
    std::vector<std::string> writable;
    for (std::string format; std::getline(writable_list, format, ',');) writable.push_back(format);
    auto format_of = [&](const std::string& extension) {
        for (const auto& pair : pairs) {
            if (pair.first == extension) return pair.second;
        }
        return std::string();
    };
    auto is_writable = [&](const std::string& format) {
        return std::find(writable.begin(), writable.end(), format) != writable.end();
    };
    std::vector<OutputFormatCase> cases;
    std::vector<std::string> covered = {"null", "term"};  // tested on their own below
    for (const OutputFormatCase& known : kKnownOutputFormats) {
        const std::string format = format_of(known.extension);
        if (!is_writable(format)) continue;
        cases.push_back(known);
        covered.push_back(format);
    }
    // Kept alive for the cases' pointers.
    static std::vector<std::string> unknown_extensions;
    for (const auto& pair : pairs) {
        if (!is_writable(pair.second) ||
            std::find(covered.begin(), covered.end(), pair.second) != covered.end())
            continue;
        covered.push_back(pair.second);
        unknown_extensions.push_back(pair.first);
    }
    for (const std::string& extension : unknown_extensions)
        cases.push_back(OutputFormatCase{extension.c_str(), "", "", false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFormats,
                         ::testing::Combine(::testing::ValuesIn(WritableOutputFormats()),
                                            ::testing::Values("8", "16", "32")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).extension) + "_" +
                                    std::get<1>(info.param);
                         });

TEST(OutputFormats, ThoseThatStoreNothingReadableAreRefusedBeforeRendering) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 16, 16, 4, Noise(16, 16, 4)));
    for (const char* name : {"out.null", "out.term"}) {
        WriteBytes(directory.File(name), kPrevious);
        const ProcessResult run = RunToEnd({directory.File("in.png"), directory.File(name)});
        EXPECT_EQ(run.status, 2) << run.printed;
        EXPECT_NE(run.printed.find("nothing that can be read back"), std::string::npos)
            << run.printed;
        EXPECT_LT(run.printed.size(), 400u) << "the terminal writer printed its picture";
        EXPECT_EQ(ReadBytes(directory.File(name)), kPrevious);
    }
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", "out.null", "out.term"}));
}

// A writer that stores tiles only is given whole rows of tiles.
TEST(TiledOutputs, AreWrittenAsTheirWriterWants) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), 100, 70, 4, Noise(100, 70, 4)));
    const ProcessResult run = RunToEnd({directory.File("in.png"), directory.File("out.iff")});
    ASSERT_EQ(run.status, 0) << run.printed;
    const ImageContents written = ReadImage(directory.File("out.iff"));
    EXPECT_EQ(written.width, 100);
    EXPECT_EQ(written.height, 70);
    EXPECT_EQ(written.channels, 4);
}

// ---- Where the pixels sit ---------------------------------------------------------------

TEST(Windows, TheDataAndDisplayWindowsAreKeptAndScaledByDownsampling) {
    TemporaryDirectory directory;
    const std::string input = directory.File("in.exr");
    {
        // Odd origins on both sides of zero and odd sizes, in both windows.
        OIIO::ImageSpec windows(51, 41, 4, OIIO::TypeDesc::FLOAT);
        windows.x = 17;
        windows.y = -9;
        windows.full_x = -7;
        windows.full_y = 5;
        windows.full_width = 101;
        windows.full_height = 79;
        std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(input);
        ASSERT_TRUE(writer && writer->open(input, windows));
        std::vector<float> pixels(51 * 41 * 4, 0.5f);
        ASSERT_TRUE(writer->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(writer->close());
    }
    struct Case {
        const char* downsample;
        int x, y, width, height, full_x, full_y, full_width, full_height;
    };
    // Origins round down (17/2 -> 8, -9/2 -> -5, -7/3 -> -3); sizes count
    // every N-th pixel from the first, so they round up (101/2 -> 51).
    for (const Case& c :
         {Case{"1", 17, -9, 51, 41, -7, 5, 101, 79}, Case{"2", 8, -5, 26, 21, -4, 2, 51, 40},
          Case{"3", 5, -3, 17, 14, -3, 1, 34, 27}}) {
        const std::string output = directory.File(std::string("out") + c.downsample + ".exr");
        const ProcessResult run = RunToEnd({"--downsample", c.downsample, input, output});
        ASSERT_EQ(run.status, 0) << run.printed;
        std::unique_ptr<OIIO::ImageInput> written = OIIO::ImageInput::open(output);
        ASSERT_TRUE(written);
        const OIIO::ImageSpec& windows = written->spec();
        EXPECT_EQ(windows.x, c.x) << c.downsample;
        EXPECT_EQ(windows.y, c.y) << c.downsample;
        EXPECT_EQ(windows.width, c.width) << c.downsample;
        EXPECT_EQ(windows.height, c.height) << c.downsample;
        EXPECT_EQ(windows.full_x, c.full_x) << c.downsample;
        EXPECT_EQ(windows.full_y, c.full_y) << c.downsample;
        EXPECT_EQ(windows.full_width, c.full_width) << c.downsample;
        EXPECT_EQ(windows.full_height, c.full_height) << c.downsample;
        EXPECT_EQ(run.printed, "");
    }
    // A format without windows gets the pixels, and a warning that their place is lost.
    const ProcessResult png = RunToEnd({"--depth", "16", input, directory.File("out.png")});
    ASSERT_EQ(png.status, 0) << png.printed;
    EXPECT_NE(png.printed.find("does not line up"), std::string::npos) << png.printed;
    EXPECT_EQ(ReadImage(directory.File("out.png")).width, 51);
}

// ---- How the picture is shown -----------------------------------------------------------

// A phone photo: its pixels stored sideways, Orientation 6 turning them upright.
void WriteTurnedPicture(const std::string& path, int channels) {
    OIIO::ImageSpec image_spec(32, 24, channels, OIIO::TypeDesc::UINT8);
    image_spec.attribute("Orientation", 6);
    std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(writer && writer->open(path, image_spec));
    ASSERT_TRUE(writer->write_image(OIIO::TypeDesc::UINT8, Noise(32, 24, channels).data()));
    ASSERT_TRUE(writer->close());
}

TEST(Display, OrientationIsKeptWhereTheFormatHoldsItAndAWarningSaysWhereNot) {
    TemporaryDirectory directory;
    WriteTurnedPicture(directory.File("in.jpg"), 3);
    WriteTurnedPicture(directory.File("in.tif"), 4);
    struct Case {
        const char* input;
        const char* output;
        const char* depth;
        bool kept;
    };
    for (const Case& c :
         {Case{"in.jpg", "out.tif", "8", true}, Case{"in.tif", "out.tif", "16", true},
          Case{"in.tif", "out.exr", "32", true}, Case{"in.jpg", "out.png", "8", false},
          Case{"in.tif", "out.bmp", "8", false}}) {
        const ProcessResult run =
            RunToEnd({"--depth", c.depth, directory.File(c.input), directory.File(c.output)});
        ASSERT_EQ(run.status, 0) << c.output << ": " << run.printed;
        std::unique_ptr<OIIO::ImageInput> written =
            OIIO::ImageInput::open(directory.File(c.output));
        ASSERT_TRUE(written) << c.output;
        const int orientation = written->spec().get_int_attribute("Orientation", 1);
        EXPECT_EQ(orientation == 6, c.kept) << c.input << " to " << c.output;
        if (orientation == 6) {
            EXPECT_EQ(run.printed, "") << c.output;
        } else {
            EXPECT_NE(run.printed.find("orientation 6"), std::string::npos)
                << c.output << ": " << run.printed;
        }
    }
}

}  // namespace
