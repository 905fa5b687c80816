/*
 * Decides whether a path is a movie, by its lowercased extension or else by the first bytes of an
 * existing file, and turns an encoding request into ffmpeg's muxer, codec and arguments.
 * ChooseEncoding looks the output's extension up in kContainers and picks that container's default
 * codec and pixel format unless a codec is given. It then adds a crf and the user's own options
 * last. It refuses a lossy result unless the request allows one, and otherwise leaves a warning
 * saying what is approximate.
 */
#include "renderer/image_io/movie_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "renderer/image_io/image_file.h"
#include "renderer/safe_files/file_names.h"

namespace ostrel_render {
namespace {

// Lowercased so that "CLIP.MP4" matches "mp4"; tolower is given the byte as unsigned char so that
// bytes above 127 are not passed as negative values.
std::string LowerExtension(const std::string& path) {
    std::string extension = ExtensionOf(path);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool OneOf(const std::string& value, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (value == name) return true;
    }
    return false;
}

// Containers ffmpeg reads whose extensions no image format shares.
bool MovieExtension(const std::string& extension) {
    return OneOf(extension, {"mp4", "m4v", "mov", "qt", "mkv", "webm", "avi", "mpg", "mpeg",
                             "m2v", "ts", "m2ts", "mts", "vob", "flv", "wmv", "asf", "ogv",
                             "3gp", "3g2", "mxf", "dv", "nut", "y4m", "f4v", "divx"});
}

// ISO media brands of still images (HEIF, AVIF): image files, not movies.
bool ImageBrand(const unsigned char* brand) {
    for (const char* still : {"heic", "heix", "heim", "heis", "mif1", "msf1", "avif", "avis"}) {
        if (std::memcmp(brand, still, 4) == 0) return true;
    }
    return false;
}

bool MovieContent(const std::string& path) {
    // Opened non-blocking so that a named pipe with no writer cannot hang here; only a regular
    // file's head is read, so for anything else got stays 0 and the answer is false.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return false;
    struct stat status;
    // Zeroed so that comparisons reaching past the bytes actually read see zeros rather than
    // leftover stack contents.
    unsigned char head[192] = {};
    ssize_t got = 0;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        got = pread(descriptor, head, sizeof head, 0);
    }
    unsigned char sync = 0;
    // A transport stream repeats its sync byte at every 188-byte packet, so a second one at offset
    // 188 confirms the one tested at offset 0.
    const bool transport = pread(descriptor, &sync, 1, 188) == 1 && sync == 0x47;
    close(descriptor);
    // Fewer than 12 bytes cannot hold the box type and brand tested next; a failed read gives -1
    // and also ends here.
    if (got < 12) return false;
    const auto starts = [&](size_t offset, const char* magic, size_t size) {
        return std::memcmp(head + offset, magic, size) == 0;
    };
    // An ISO media file opening with an ftyp box is a movie unless its major brand, at bytes 8 to
    // 11, is one of the still-image brands.
    if (starts(4, "ftyp", 4)) return !ImageBrand(head + 8);
    if (starts(4, "moov", 4) || starts(4, "mdat", 4) || starts(4, "wide", 4)) return true;
    if (starts(0, "\x1a\x45\xdf\xa3", 4)) return true;                   // Matroska, WebM
    if (starts(0, "RIFF", 4) && starts(8, "AVI ", 4)) return true;       // AVI
    if (starts(0, "FLV\x01", 4)) return true;                            // Flash video
    if (starts(0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8)) return true;   // ASF, WMV
    if (starts(0, "\x00\x00\x01\xba", 4)) return true;                   // MPEG program stream
    if (starts(0, "YUV4MPEG2", 9)) return true;
    if (got >= 24 && starts(0, "nut/multimedia container", 24)) return true;
    if (head[0] == 0x47 && transport) return true;                       // MPEG transport stream
    if (starts(0, "OggS", 4)) {
        // Ogg holds sound as often as pictures: a movie only with Theora.
        for (ssize_t i = 0; i + 7 <= got; ++i) {
            if (std::memcmp(head + i, "\x80theora", 7) == 0) return true;
        }
    }
    return false;
}

struct Container {
    const char* extension;
    const char* muxer;
};
// Also the list of writable outputs: IsMovieOutputName and ChooseEncoding accept only these
// extensions, and the muxer picks the default codec below.
constexpr Container kContainers[] = {
    {"mp4", "mp4"},       {"m4v", "mp4"}, {"mov", "mov"}, {"qt", "mov"},
    {"mkv", "matroska"},  {"webm", "webm"}, {"avi", "avi"},
};

// Encoders that keep every value of what they are given in the formats
// chosen here.
bool LosslessCodec(const std::string& codec) {
    return OneOf(codec, {"ffv1", "utvideo", "huffyuv", "ffvhuff", "png", "qtrle", "rawvideo"});
}

bool TakesCrf(const std::string& codec) {
    return OneOf(codec, {"libx264", "libx264rgb", "libx265", "libvpx", "libvpx-vp9",
                         "libaom-av1", "libsvtav1"});
}

}  // namespace

bool IsMovieFile(const std::string& path) {
    // The extension is tested first, so the file is opened only when its name does not already say
    // it is a movie.
    return MovieExtension(LowerExtension(path)) || MovieContent(path);
}

bool IsMovieOutputName(const std::string& path) {
    const std::string extension = LowerExtension(path);
    for (const Container& container : kContainers) {
        if (extension == container.extension) return true;
    }
    return false;
}

Outcome ChooseEncoding(const EncodingRequest& request, MovieEncoding* encoding,
                       std::string* warning) {
    const std::string extension = LowerExtension(request.output);
    const Container* container = nullptr;
    for (const Container& known : kContainers) {
        if (extension == known.extension) container = &known;
    }
    if (container == nullptr) {
        return Outcome::Usage("cannot write " + request.output +
                              ": a movie is written as .mp4, .mov, .mkv, .webm or .avi (.mkv "
                              "keeps every frame exactly)");
    }
    MovieEncoding chosen;
    chosen.muxer = container->muxer;
    const std::string muxer = chosen.muxer;
    // Any depth above 8 bits makes FFV1 take 16-bit RGBA instead of 8-bit BGRA.
    const bool deep = request.depth != RenderDepth::k8;
    const bool odd = request.width % 2 != 0 || request.height % 2 != 0;
    std::string format;  // the pixel format the encoder is given
    std::vector<std::string>& arguments = chosen.arguments;
    // A codec the user names gets no options of its own, and a pixel format only for ffv1; with
    // any other codec the pixel format is left to ffmpeg.
    if (!request.codec.empty()) {
        chosen.codec = request.codec;
        chosen.lossless = LosslessCodec(request.codec);
        if (request.codec == "ffv1") format = deep ? "rgba64le" : "bgra";
        chosen.description = request.codec;
    } else if (muxer == "mp4") {
        chosen.codec = "libx264";
        // 4:2:0 needs an even size; an odd one keeps every chroma sample.
        format = odd ? "yuv444p" : "yuv420p";
        chosen.yuv = true;
        // Options of the user's own might ask for another pixel format.
        chosen.opaque = request.ffmpeg_options.empty();
        chosen.description = std::string("H.264 (") + format + ", crf " +
                             std::to_string(request.crf >= 0 ? request.crf : 16) + ") in MP4";
    } else if (muxer == "mov") {
        chosen.codec = "prores_ks";
        arguments = {"-profile:v", "4", "-vendor", "apl0"};
        format = "yuva444p10le";
        chosen.yuv = true;
        chosen.description = "ProRes 4444 (with alpha) in QuickTime";
    } else if (muxer == "webm") {
        chosen.codec = "libvpx-vp9";
        arguments = {"-b:v", "0", "-row-mt", "1"};
        format = "yuva420p";
        chosen.yuv = true;
        chosen.description = "VP9 (with alpha) in WebM";
    } else {  // matroska, avi
        chosen.codec = "ffv1";
        // Version 3 (slices with checksums) loses frames a few pixels wide
        // (ffmpeg 5.1 stores zeros for 1x1); version 1 keeps them.
        if (request.width >= 32 && request.height >= 32)
            arguments = {"-level", "3", "-g", "1", "-slicecrc", "1"};
        else
            arguments = {"-level", "1", "-g", "1"};
        format = deep ? "rgba64le" : "bgra";
        chosen.lossless = true;
        chosen.description = std::string("FFV1 (lossless) in ") +
                             (muxer == "avi" ? "AVI" : "Matroska");
    }
    // Both inserts go to the front, the codec last, so the order is -c:v, -pix_fmt, then the
    // container's options; a default .mp4 of even size gives -c:v libx264 -pix_fmt yuv420p -crf
    // 16.
    if (!format.empty()) arguments.insert(arguments.begin(), {"-pix_fmt", format});
    arguments.insert(arguments.begin(), {"-c:v", chosen.codec});
    // An explicit crf wins; otherwise libx264 gets 16, libvpx-vp9 gets 20 and any other codec
    // none. So --codec ffv1 --crf 18 is refused below, while ffv1 alone never reaches the check.
    const int crf = request.crf >= 0 ? request.crf : (chosen.codec == "libx264" ? 16 : chosen.codec == "libvpx-vp9" ? 20 : -1);
    if (crf >= 0) {
        if (!TakesCrf(chosen.codec)) {
            return Outcome::Usage("--crf " + std::to_string(crf) + ": the " + chosen.codec +
                                  " encoder takes no --crf (give --codec libx264, libx265 or "
                                  "libvpx-vp9 with it)");
        }
        arguments.insert(arguments.end(), {"-crf", std::to_string(crf)});
    }
    // The user's options go last, after every option chosen here.
    arguments.insert(arguments.end(), request.ffmpeg_options.begin(),
                     request.ffmpeg_options.end());
    // Movie codecs hold at most 16 bits of integer per channel.
    const bool narrowed = request.depth == RenderDepth::k32;
    // A float render is narrowed to 16 bits, so even FFV1 cannot hold it exactly.
    if (narrowed) chosen.lossless = false;

    // What the user chose beyond the container's own visually lossless
    // encoding is lossy only when asked for, as a lossy image format is.
    const bool chose = !request.codec.empty() || request.crf >= 0 || !request.ffmpeg_options.empty();
    // A container's default encoding that is only visually lossless passes without --allow-lossy;
    // refusal comes only from a user's choice or a 32-bit depth. For example, a .mp4 at 16 bits
    // with no options has chose and narrowed both false, so it passes with a warning.
    if (!request.allow_lossy && (narrowed || (chose && !chosen.lossless))) {
        return Outcome::Usage(
            "cannot write " + request.output + ": " +
            (narrowed ? "a movie holds at most 16 bits per channel, not a 32-bit float render; "
                        "choose --depth 16"
                      : "the " + chosen.codec +
                            " encoder is lossy, so it cannot hold the render exactly; FFV1 "
                            "(the default of .mkv) keeps every value") +
            " (--allow-lossy writes an approximate one)");
    }
    // The warning is assigned only when the result is approximate; a lossless encoding leaves the
    // caller's string as it was.
    if (!chosen.lossless) {
        *warning = "warning: " + request.output + ": " + chosen.description +
                   (narrowed ? " at 16 bits per channel" : "") +
                   " is approximate" +
                   (chose ? "" : ", visually lossless; write a .mkv to keep every value");
    }
    // Only the default H.264 at an odd size switches to 4:4:4; the note is joined to an earlier
    // warning with "; " or starts one of its own.
    if (odd && chosen.codec == "libx264" && request.codec.empty()) {
        *warning += std::string(warning->empty() ? "warning: " + request.output + ": " : "; ") +
                    "the size " + SizeText(request.width, request.height) +
                    " is odd, so H.264 keeps full colour (4:4:4), which some players cannot play";
    }
    *encoding = std::move(chosen);
    return Outcome::Ok();
}

}  // namespace ostrel_render
