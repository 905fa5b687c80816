/*
 * Builds the ffmpeg arguments that encode frames arriving as Matroska on standard input into the
 * output container on descriptor 3. When the output covers one unbroken stretch of the clip, the
 * source file becomes a second input for its sound and subtitles, and a whole clip also takes its
 * metadata and chapters. Streams the container cannot take are converted or dropped, and each case
 * is noted in *warning.
 */
#include "renderer/video/encoder_command.h"

#include <cstdio>
#include <initializer_list>

#include "renderer/frames/frame_sequence.h"

namespace ostrel_render {
namespace {

// The sound codecs a container holds as they are, and what it gets
// instead: the sound is copied where it can be.
bool HoldsSound(const std::string& muxer, const std::string& codec) {
    const auto one_of = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (codec == name) return true;
        }
        return false;
    };
    // Matroska takes any sound, and a muxer not listed takes none, so its sound is encoded. For
    // example, webm with aac becomes libopus, while mov with pcm_s24le is copied.
    if (muxer == "matroska") return true;
    if (muxer == "webm") return one_of({"opus", "vorbis"});
    if (muxer == "mp4") return one_of({"aac", "mp3", "ac3", "eac3", "opus", "alac", "mp2"});
    if (muxer == "mov") {
        return one_of({"aac", "mp3", "ac3", "eac3", "alac", "mp2"}) || codec.rfind("pcm_", 0) == 0;
    }
    if (muxer == "avi") return one_of({"mp3", "ac3", "mp2"}) || codec.rfind("pcm_", 0) == 0;
    return false;
}

// The first element is the codec for -c:a; the rest are options added after it.
std::vector<std::string> SoundInstead(const std::string& muxer) {
    if (muxer == "webm") return {"libopus", "-b:a", "192k"};
    if (muxer == "avi") return {"pcm_s16le"};
    if (muxer == "mov") return {"alac"};
    return {"aac", "-b:a", "256k"};
}

bool TextSubtitle(const std::string& codec) {
    for (const char* text : {"subrip", "srt", "ass", "ssa", "mov_text", "webvtt", "text"}) {
        if (codec == text) return true;
    }
    return false;
}

// The scale filter's name of a colour matrix ffprobe names.
std::string ScaleMatrix(const std::string& space) {
    if (space == "bt709" || space == "fcc" || space == "smpte170m" || space == "smpte240m")
        return space;
    if (space == "bt470bg") return "bt470";
    if (space == "bt2020nc" || space == "bt2020c") return "bt2020";
    return "";
}

// The first warning gets the prefix and later ones are joined to it: warning: out.mp4: A; B.
void AddWarning(const CommandLine& line, std::string* warning, const std::string& text) {
    *warning += (warning->empty() ? "warning: " + line.output + ": " : std::string("; ")) + text;
}

}  // namespace

std::string Seconds(double seconds) {
    char text[64];
    // Fixed notation with six decimals: 1.5 gives 1.500000, never an exponent.
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}


std::vector<std::string> EncoderCommand(const CommandLine& line, const MovieFacts& facts,
                                        const MovieEncoding& encoding, double first_seconds,
                                        const std::string& time_base, std::string* warning) {
    const bool whole = !line.sequence;
    // Frames of one stretch of the clip keep their sound; a selection with
    // gaps has none that fits it.
    const bool one_stretch =
        whole || (line.frames.Count() > 0 && [&] {
            // True only when each frame the cursor gives follows the one before it: 10, 11, 12 is
            // one stretch and 10, 12 is not. An empty selection is never one stretch.
            FrameList::Cursor cursor(line.frames);
            int previous = 0, frame = 0;
            bool first = true;
            while (cursor.Next(&frame)) {
                if (!first && frame != previous + 1) return false;
                previous = frame;
                first = false;
            }
            return true;
        }());
    // Errors are told by their level: some encoders (x265) print their
    // own reports on standard error.
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                        "level+error", "-xerror", "-f", "matroska"};
    // The video keeps its place against the sound.
    if (whole) command.insert(command.end(), {"-itsoffset", Seconds(first_seconds - facts.start_time)});
    command.insert(command.end(), {"-i", "pipe:0"});
    const bool with_sound = facts.has_audio && one_stretch;
    const std::string& muxer = encoding.muxer;
    bool text_only = !facts.subtitle_codecs.empty();
    // text_only holds only when there are subtitles and every one of them is text, so a single
    // image subtitle keeps them all out of mp4, mov and webm.
    for (const std::string& codec : facts.subtitle_codecs) text_only = text_only && TextSubtitle(codec);
    std::string subtitle_codec;
    if (!facts.subtitle_codecs.empty() && one_stretch) {
        if (muxer == "matroska") subtitle_codec = "copy";
        else if ((muxer == "mp4" || muxer == "mov") && text_only) subtitle_codec = "mov_text";
        else if (muxer == "webm" && text_only) subtitle_codec = "webvtt";
    }
    if (facts.has_audio && !one_stretch) {
        AddWarning(line, warning,
                    "--frames selects frames with gaps between them, so the sound is left out");
    }
    if (!facts.subtitle_codecs.empty() && subtitle_codec.empty() && one_stretch) {
        AddWarning(line, warning,
                    "the " + muxer + " container cannot hold the input's subtitles, which are left out");
    }
    // For a selection, -ss before the source's -i seeks that input to the first frame's time: a
    // first frame at 4.0 s with start_time 1.0 gives 3.000000.
    if (with_sound || !subtitle_codec.empty() || whole) {
        if (!whole) command.insert(command.end(), {"-ss", Seconds(first_seconds - facts.start_time)});
        command.insert(command.end(), {"-i", "file:" + line.input});
    }
    command.insert(command.end(), {"-map", "0:v:0"});
    if (with_sound) {
        bool copied = true;
        // One codec the muxer cannot hold makes every sound stream re-encoded; with no codecs
        // listed, the sound is copied.
        for (const std::string& codec : facts.audio_codecs) copied = copied && HoldsSound(muxer, codec);
        const std::vector<std::string> instead = SoundInstead(muxer);
        // The ? lets a source without sound streams pass without an error.
        command.insert(command.end(), {"-map", "1:a?", "-c:a", copied ? "copy" : instead[0]});
        if (!copied) {
            command.insert(command.end(), instead.begin() + 1, instead.end());
            AddWarning(line, warning,
                        "the " + muxer + " container cannot hold the input's sound as it is, " +
                        "so it is encoded as " + instead[0]);
        }
    }
    if (!subtitle_codec.empty()) command.insert(command.end(), {"-map", "1:s?", "-c:s", subtitle_codec});
    if (whole) command.insert(command.end(), {"-map_metadata", "1", "-map_chapters", "1"});
    // -shortest stops at the shortest stream, so sound that runs on to the source's end is cut
    // where the frames end.
    if (!whole && with_sound) command.push_back("-shortest");
    command.insert(command.end(), {"-fps_mode", "passthrough", "-enc_time_base:v",
                                   time_base});
    // Colour: frames become YUV with the input's matrix and range (BT.709
    // when it names none), labelled so; RGB keeps only primaries and transfer.
    if (encoding.yuv) {
        // An unknown or empty colour_space becomes bt709 for both the filter and the label.
        // bt470bg keeps its label, but the filter gets bt470.
        std::string matrix = ScaleMatrix(facts.color_space);
        const std::string space = matrix.empty() ? "bt709" : facts.color_space;
        if (matrix.empty()) matrix = "bt709";
        // An RGB source's full range says nothing of how YUV is stored.
        const bool yuv_source = facts.pix_fmt.rfind("yuv", 0) == 0 || facts.pix_fmt.rfind("nv", 0) == 0;
        // Full range is kept only for a YUV or NV source tagged pc; an RGB source gives tv even at
        // full range.
        const std::string range = yuv_source && facts.color_range == "pc" ? "pc" : "tv";
        command.insert(command.end(), {"-vf", "scale=out_color_matrix=" + matrix + ":out_range=" + range,
                                       "-color_range", range, "-colorspace", space});
        // Primaries and transfer default to bt709 only when the input names none; otherwise the
        // lines below give the input's.
        if (space == "bt709" && facts.color_primaries.empty())
            command.insert(command.end(), {"-color_primaries", "bt709"});
        if (space == "bt709" && facts.color_transfer.empty())
            command.insert(command.end(), {"-color_trc", "bt709"});
    }
    if (!facts.color_primaries.empty())
        command.insert(command.end(), {"-color_primaries", facts.color_primaries});
    if (!facts.color_transfer.empty())
        command.insert(command.end(), {"-color_trc", facts.color_transfer});
    command.insert(command.end(), encoding.arguments.begin(), encoding.arguments.end());
    // Output goes through descriptor 3, which must be open in ffmpeg; -y is needed because that
    // name already exists.
    command.insert(command.end(), {"-f", muxer, "-y", "file:/proc/self/fd/3"});

    return command;
}

}  // namespace ostrel_render
