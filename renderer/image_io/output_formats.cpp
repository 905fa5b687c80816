#include "renderer/image_io/output_formats.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace ostrel_render {
namespace {

// Formats that change pixel values or keep a palette whatever they are given.
bool IsLossyFormat(const std::string& format) {
    for (const char* lossy : {"jpeg", "gif", "webp", "heif", "jpeg2000", "jpegxl", "hdr", "dds"}) {
        if (format == lossy) return true;
    }
    return false;
}

}  // namespace

std::string FormatSuggestion(RenderDepth depth) {
    switch (depth) {
        case RenderDepth::k8:
        case RenderDepth::k16:
            return "write a .png or .tif file instead";
        case RenderDepth::k32:
            break;
    }
    return "write an .exr or .tif file instead";
}

Outcome JudgeOutputFormat(const OutputRequest& request, OutputFormat* judged,
                          std::string* warning) {
    const std::string& path = request.path;
    const std::string suggestion = FormatSuggestion(request.depth);
    // Where the probe below goes; declared first, as the writer uses it to the end.
    std::vector<unsigned char> probe_bytes;
    OIIO::Filesystem::IOVecOutput memory(probe_bytes);
    std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(path);
    if (!writer) {
        return Outcome::Usage("cannot write " + path + ": " + ReasonOrNone(OIIO::geterror()) +
                              "; " + suggestion);
    }
    const std::string format = writer->format_name();
    judged->name = format;
    // Every output is read back before it replaces anything: a format
    // without a reader here (a terminal, a socket) cannot be.
    const bool readable = OIIO::ImageInput::create(format) != nullptr;
    OIIO::geterror();  // what a failed create left behind
    if (!readable) {
        return Outcome::Usage("cannot write " + path + ": the " + format +
                              " format stores nothing that can be read back; " + suggestion);
    }
    const bool lossy = IsLossyFormat(format);
    if (lossy && !request.allow_lossy) {
        return Outcome::Usage("cannot write " + path + ": the " + format +
                              " format is lossy or keeps a palette, so it cannot hold the render "
                              "exactly; " +
                              suggestion + " (--allow-lossy writes an approximate one)");
    }
    // The HEIF writer reads whole rows of at least 64 pixels from what it is
    // given: a narrower frame would be read past its end.
    constexpr int kNarrowestHeif = 64;
    if (format == "heif" && request.width < kNarrowestHeif) {
        return Outcome::Usage("cannot write " + path + ": the heif writer needs a frame at least " +
                              std::to_string(kNarrowestHeif) + " pixels wide, and this one is " +
                              std::to_string(request.width) + "; " + suggestion);
    }
    if (!writer->supports("alpha")) {
        if (!request.allow_lossy) {
            return Outcome::Usage("cannot write " + path + ": the " + format +
                                  " format cannot hold an alpha channel; " + suggestion);
        }
        judged->channels = 3;
    }

    // A one-row probe, written in memory, tells whether the writer keeps the
    // type: writers quietly narrow types they cannot store. The row is 64
    // pixels wide: the HEIF writer reads a row of at least that many.
    constexpr int kProbeWidth = 64;
    const OIIO::TypeDesc type = FileTypeOfFrame(PixelFormatOf(request.depth));
    const OIIO::ImageSpec probe(kProbeWidth, 1, judged->channels, type);
    const std::vector<float> transparent(static_cast<size_t>(kProbeWidth) * 4, 0.0f);
    std::string probe_name = path;
    int probe_file = -1;
    if (writer->supports("ioproxy")) {
        writer->set_ioproxy(&memory);
    } else {
        // Writers that only write to files probe in a file in memory: nothing
        // on the output's disk, so a full one is no fault of the format.
        probe_file = memfd_create("ostrel-probe", MFD_CLOEXEC);
        if (probe_file < 0)
            return Outcome::Failed("cannot write " + path + ": " + SystemReason());
        probe_name = "/proc/self/fd/" + std::to_string(probe_file);
    }
    struct ProbeFileCloser {
        int descriptor;
        ~ProbeFileCloser() {
            if (descriptor >= 0) close(descriptor);
        }
    } probe_file_closer{probe_file};
    if (!writer->open(probe_name, probe)) {
        return Outcome::Usage("cannot write " + path + ": " + ReasonOrNone(writer->geterror()));
    }
    const bool holds_depth =
        writer->spec().format == type && writer->spec().nchannels == judged->channels;
    writer->write_scanline(0, 0, OIIO::TypeDesc::FLOAT, transparent.data(),
                           4 * sizeof(float));
    writer->close();
    struct stat probe_status;
    const bool stored_something = probe_file >= 0
                                      ? fstat(probe_file, &probe_status) == 0 && probe_status.st_size > 0
                                      : !probe_bytes.empty();
    if (!stored_something) {
        return Outcome::Usage("cannot write " + path + ": the " + format +
                              " format stores nothing that can be read back; " + suggestion);
    }
    if (!holds_depth) {
        if (!request.allow_lossy) {
            return Outcome::Usage("cannot write " + path + ": the " + format +
                                  " format cannot hold " + DepthName(request.depth) +
                                  " RGBA pixels; " + suggestion +
                                  ", or choose a --depth that it holds");
        }
        judged->narrowed = true;
    }
    if (lossy || judged->channels != 4 || judged->narrowed) {
        *warning =
            "warning: " + path + ": the " + format + " format" +
            (lossy ? " is lossy or keeps a palette" : "") +
            (judged->channels != 4 ? (lossy ? " and" : "") + std::string(" drops alpha") : "") +
            (judged->narrowed ? std::string(lossy || judged->channels != 4 ? "," : "") +
                                      " stores fewer bits than " + DepthName(request.depth)
                                : "") +
            ": the output is approximate";
    }
    // Written anyway: the pixels are right, only their place is lost.
    const ImageWindows& windows = request.windows;
    const bool moved =
        windows.x != 0 || windows.y != 0 || windows.full_x != 0 || windows.full_y != 0;
    const bool cropped =
        windows.full_width != windows.width || windows.full_height != windows.height;
    if ((moved && !writer->supports("origin")) || (cropped && !writer->supports("displaywindow"))) {
        *warning += std::string(warning->empty() ? "warning: " + path + ": the " : "; the ") +
                    format +
                    " format cannot hold the input's data and display windows: the output "
                    "does not line up with its input";
    }
    return Outcome::Ok();
}

}  // namespace ostrel_render
