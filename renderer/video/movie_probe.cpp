/*
 * Runs ffprobe with its flat output format and turns the key=value lines into MovieFacts. Each
 * line is sorted into a field map for its stream index or into a single map for the format
 * section. The lowest-indexed video stream that is not an attached picture supplies the size,
 * pixel format, rate, frame estimate, colour fields and rotation. Every audio and subtitle stream
 * adds its codec name. FfmpegSays turns a child's standard error and exit status into the text of
 * an error message.
 */
#include "renderer/video/movie_probe.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "renderer/video/child_process.h"

namespace ostrel_render {
namespace {

using Fields = std::map<std::string, std::string>;


// The flat format quotes string values, so "\"yuv420p\"" becomes yuv420p; a value without a
// matching pair of quotes is kept as it is.
std::string Unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// "30000/1001" gives about 29.97 and "25" gives 25; a zero denominator gives 0 rather than a
// division by zero, and unparseable text gives 0 through atof.
double Rational(const std::string& text) {
    const size_t slash = text.find('/');
    const double num = std::atof(text.substr(0, slash).c_str());
    if (slash == std::string::npos) return num;
    const double den = std::atof(text.substr(slash + 1).c_str());
    return den != 0.0 ? num / den : 0.0;
}

// Empty text and ffprobe's placeholder words all count as absent.
bool Known(const std::string& value) {
    return !value.empty() && value != "unknown" && value != "N/A" && value != "unspecified" &&
           value != "reserved";
}

// Bits per sample from the pixel format's name: "yuv420p10le" is 10.
bool DeepPixelFormat(const std::string& format) {
    // Only names ending in "le" or "be" can be deep. "rgb24" is false, and "rgb48be" becomes
    // "rgb48", whose trailing digits 48 make it true.
    size_t end = format.size();
    if (end >= 2 && (format.compare(end - 2, 2, "le") == 0 || format.compare(end - 2, 2, "be") == 0))
        end -= 2;
    else
        return false;
    size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(format[begin - 1]))) --begin;
    return begin < end && std::atoi(format.substr(begin, end - begin).c_str()) > 8;
}

// Counting newlines back from the end, the text is kept from the eighth one. For 20 lines each
// ending in a newline, the result is "..." followed by the last seven lines. Text with fewer than
// eight newlines is returned whole.
std::string LastLines(const std::string& text) {
    std::string kept = text;
    size_t lines = 0;
    for (size_t i = kept.size(); i > 0; --i) {
        if (kept[i - 1] == '\n' && ++lines == 8) return "..." + kept.substr(i - 1);
    }
    return kept;
}

}  // namespace

// Status 127 is taken to mean the program could not be run at all.
std::string FfmpegSays(const std::string& errors, int status) {
    if (!errors.empty()) return LastLines(errors);
    if (status == 127) return "ffmpeg could not be run (is it installed?)";
    return "ffmpeg ended with status " + std::to_string(status) + " and gave no reason";
}

Outcome ProbeMovie(const std::string& path, MovieFacts* facts) {
    std::string output, errors;
    // The "file:" prefix makes ffprobe read the path as a plain file, even when it contains a
    // colon.
    const int status = RunForOutput(
        {"ffprobe", "-v", "error", "-show_entries",
         "stream=index,codec_type,codec_name,width,height,pix_fmt,avg_frame_rate,r_frame_rate,"
         "nb_frames,duration,color_range,color_space,color_transfer,color_primaries:"
         "stream_disposition=attached_pic:stream_side_data=rotation:stream_tags=rotate:"
         "format=start_time,duration",
         "-of", "flat", "file:" + path},
        {}, &output, &errors);
    // With "-v error", any text on standard error counts as failure, even when the exit status is
    // 0.
    if (status != 0 || !errors.empty()) {
        return Outcome::Usage("cannot read " + path + ": " +
                              (status == 127 ? std::string("ffprobe could not be run (install "
                                                           "ffmpeg)")
                                             : "ffprobe: " + FfmpegSays(errors, status)));
    }
    std::map<int, Fields> streams;
    Fields format;
    size_t position = 0;
    // A final line without a newline is still read, because `end` then falls back to the output's
    // size.
    while (position < output.size()) {
        size_t end = output.find('\n', position);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(position, end - position);
        position = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = Unquoted(line.substr(equals + 1));
        // 15 is the length of "streams.stream.". For "streams.stream.1.disposition.attached_pic",
        // the index is 1 and the field is "disposition.attached_pic".
        if (key.rfind("streams.stream.", 0) == 0) {
            char* rest = nullptr;
            const long index = std::strtol(key.c_str() + 15, &rest, 10);
            // A key whose index is not followed by a dot is skipped.
            if (rest == nullptr || *rest != '.') continue;
            streams[static_cast<int>(index)][rest + 1] = value;
        } else if (key.rfind("format.", 0) == 0) {
            // 7 is the length of "format.".
            format[key.substr(7)] = value;
        }
    }
    // std::map iterates in ascending index, so "first" means lowest index. `facts->video_index`
    // must start below 0 for any stream to be chosen.
    for (auto& [index, fields] : streams) {
        const std::string type = fields["codec_type"];
        // Cover-art streams are flagged as attached pictures and are never taken as the movie.
        if (type == "video" && facts->video_index < 0 && fields["disposition.attached_pic"] != "1") {
            facts->video_index = std::atoi(fields["index"].c_str());
            facts->width = std::atoi(fields["width"].c_str());
            facts->height = std::atoi(fields["height"].c_str());
            facts->pix_fmt = fields["pix_fmt"];
            facts->deep = DeepPixelFormat(facts->pix_fmt);
            facts->frame_rate = Rational(fields["avg_frame_rate"]);
            // The rate counts as constant only when the two rate strings are identical and the
            // average is positive.
            facts->constant_rate = fields["avg_frame_rate"] == fields["r_frame_rate"] &&
                                   facts->frame_rate > 0.0;
            // nb_frames is used when positive. Otherwise the stream's duration, or else the
            // container's, is multiplied by the rate: 10.0 s at 29.97 gives 299.7, rounded to 300.
            // With neither known, the estimate stays 0.
            const int64_t frames = std::atoll(fields["nb_frames"].c_str());
            double duration = std::atof(fields["duration"].c_str());
            if (duration <= 0.0) duration = std::atof(format["duration"].c_str());
            facts->frame_estimate =
                frames > 0 ? frames : static_cast<int64_t>(std::llround(duration * facts->frame_rate));
            for (const char* name : {"color_range", "color_space", "color_transfer", "color_primaries"}) {
                // operator[] creates missing fields as empty, and unknown values are emptied too,
                // so the facts hold either a real value or nothing.
                if (!Known(fields[name])) fields[name].clear();
            }
            facts->color_range = fields["color_range"];
            facts->color_space = fields["color_space"];
            facts->color_transfer = fields["color_transfer"];
            facts->color_primaries = fields["color_primaries"];
            bool rotated = false;
            // Rotation side data is preferred; only its first known value is used.
            for (const auto& [key, value] : fields) {
                const std::string suffix = ".rotation";
                if (key.rfind("side_data_list.side_data.", 0) == 0 && key.size() > suffix.size() &&
                    key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                    Known(value)) {
                    facts->rotation = std::atof(value.c_str());
                    rotated = true;
                    break;
                }
            }
            // The rotate tag is taken with the opposite sign, so a tag of 90 becomes a rotation of
            // -90.
            if (!rotated && Known(fields["tags.rotate"]))
                facts->rotation = -std::atof(fields["tags.rotate"].c_str());
            // The frames are decoded upright, as players show them: a
            // quarter turn either way swaps their sides.
            const double turn = std::fmod(std::fabs(facts->rotation), 180.0);
            // fmod of the absolute angle by 180 maps -90 and 270 to 90 and maps 180 to 0. Within a
            // degree of 90, the sides are swapped.
            if (std::fabs(turn - 90.0) < 1.0) std::swap(facts->width, facts->height);
        } else if (type == "audio") {
            facts->has_audio = true;
            facts->audio_codecs.push_back(fields["codec_name"]);
        } else if (type == "subtitle") {
            facts->subtitle_codecs.push_back(fields["codec_name"]);
        }
    }
    // The container's start time stays at its default when ffprobe gives none.
    const std::string start = format["start_time"];
    if (Known(start)) facts->start_time = std::atof(start.c_str());
    if (facts->video_index < 0) {
        return Outcome::Usage("cannot read " + path + ": it holds no video stream");
    }
    // A zero or missing size is refused here, before any frame size is derived from it.
    if (facts->width <= 0 || facts->height <= 0) {
        return Outcome::Usage("cannot read " + path + ": ffprobe gives its video no size");
    }
    return Outcome::Ok();
}

}  // namespace ostrel_render
