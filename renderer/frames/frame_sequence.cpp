/*
 * Handles frame-numbered file names and --frames lists. ParseFramePattern finds one '#', '@' or
 * '%0Nd' pattern and keeps the text around it. NameOf fills the pattern with a frame number, and
 * FrameOfName maps a name back only when NameOf would spell it the same way. ParseFrameList turns
 * "A-BxS,..." into ranges, marking those that may repeat an earlier range's frames. Cursor then
 * visits each listed frame once in list order, Count and Find answer without visiting, and
 * FindOverwrittenInput checks by name whether one frame's output is another frame's input.
 */
#include "renderer/frames/frame_sequence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <utility>

namespace ostrel_render {
namespace {

// A list that long is a typing mistake, not a sequence anyone renders.
constexpr int64_t kMaxFrames = 10000000;

// A pattern's first position in the path, the position just past it, and its digit count.
struct PatternMatch {
    size_t begin = 0;
    size_t end = 0;
    int64_t width = 0;
};

// The pattern starting at `at`, if there is one.
bool MatchPatternAt(const std::string& path, size_t at, PatternMatch* match) {
    // A run of '#' and '@' is one pattern, where each '#' is four digits and each '@' one: "##" is
    // 8, "@@@" is 3 and "#@" is 5.
    if (path[at] == '#' || path[at] == '@') {
        size_t end = at;
        int64_t width = 0;
        for (; end < path.size() && (path[end] == '#' || path[end] == '@'); ++end) {
            width += path[end] == '#' ? 4 : 1;
        }
        *match = PatternMatch{at, end, width};
        return true;
    }
    // "%d" gives width 0 and "%04d" width 4. "%4d" and "%0d" are not patterns and stay plain text.
    if (path[at] != '%') return false;
    size_t end = at + 1;
    int64_t width = 0;
    if (end < path.size() && path[end] == '0') {
        ++end;
        const size_t digits = end;
        for (; end < path.size() && std::isdigit(static_cast<unsigned char>(path[end])); ++end) {
            // Saturates: any width past the limit is refused by the caller.
            if (width <= kMaxPatternWidth) width = width * 10 + (path[end] - '0');
        }
        if (end == digits) return false;
    }
    if (end >= path.size() || path[end] != 'd') return false;
    *match = PatternMatch{at, end + 1, width};
    return true;
}

// A decimal integer from text[*at], signed with '-' or '+'; advances *at
// past it.
bool ReadInteger(const std::string& text, size_t* at, int64_t* value) {
    size_t position = *at;
    // One sign at most, and digits must follow it; otherwise nothing is read and *at stays put.
    const bool negative = position < text.size() && text[position] == '-';
    if (negative || (position < text.size() && text[position] == '+')) ++position;
    const size_t digits = position;
    int64_t magnitude = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]));
         ++position) {
        magnitude = magnitude * 10 + (text[position] - '0');
        // Stops as soon as the value passes INT32_MAX, so the magnitude never overflows; both
        // -2147483648 and 2147483648 are refused.
        if (magnitude > INT32_MAX) return false;
    }
    if (position == digits) return false;
    *value = negative ? -magnitude : magnitude;
    *at = position;
    return true;
}

}  // namespace

std::string FramePattern::NameOf(int frame) const {
    // Widened to 64 bits, so negating the most negative int cannot overflow.
    const int64_t wide = frame;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    // printf's "%0Nd": the sign counts towards the width.
    const size_t wanted = static_cast<size_t>(width) - (wide < 0 && width > 0 ? 1 : 0);
    if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), '0');
    return prefix + (wide < 0 ? "-" : "") + digits + suffix;
}

Outcome ParseFramePattern(const std::string& path, FramePattern* pattern) {
    *pattern = FramePattern{};
    // Every position is tried, so a second pattern anywhere is an error. A path with no pattern
    // leaves present false and is accepted.
    for (size_t at = 0; at < path.size(); ++at) {
        PatternMatch match;
        if (!MatchPatternAt(path, at, &match)) continue;
        if (pattern->present) {
            return Outcome::Usage(path + ": more than one frame pattern in the name");
        }
        if (match.width > kMaxPatternWidth) {
            return Outcome::Usage(path + ": the frame pattern \"" +
                                  path.substr(match.begin, match.end - match.begin) +
                                  "\" asks for more than " + std::to_string(kMaxPatternWidth) +
                                  " digits");
        }
        pattern->present = true;
        pattern->prefix = path.substr(0, match.begin);
        pattern->suffix = path.substr(match.end);
        pattern->width = static_cast<int>(match.width);
        // The scan resumes just past the match, since the loop's ++at adds the last step.
        // "in.#.exr" gives prefix "in.", suffix ".exr" and width 4.
        at = match.end - 1;
    }
    return Outcome::Ok();
}

// The cursor keeps the range being visited, whether that range has started, and the next value to
// try; each range is walked from first to last by step.
bool FrameList::Cursor::Next(int* frame) {
    const std::vector<Range>& ranges = list_->ranges_;
    while (range_ < ranges.size()) {
        const Range& range = ranges[range_];
        if (!started_) {
            next_ = range.first;
            started_ = true;
        }
        while (next_ <= range.last) {
            const int64_t candidate = next_;
            // Advanced before the check, so skipping a repeat does not stop the walk.
            next_ += range.step;
            // Listed by an earlier range: already visited.
            bool seen = false;
            // Only a range marked may_repeat asks the earlier ranges, so a frame is given by the
            // earliest range that lists it. In "1-5,3-8" the second range yields only 6, 7 and 8.
            for (size_t earlier = 0; range.may_repeat && earlier < range_ && !seen; ++earlier) {
                seen = ranges[earlier].Holds(candidate);
            }
            if (!seen) {
                *frame = static_cast<int>(candidate);
                return true;
            }
        }
        ++range_;
        started_ = false;
    }
    return false;
}

int64_t FrameList::Cursor::Skip(int64_t count) {
    const std::vector<Range>& ranges = list_->ranges_;
    int64_t skipped = 0;
    while (skipped < count && range_ < ranges.size()) {
        const Range& range = ranges[range_];
        // Here frames are counted one Next at a time, so a skipped repeat does not count towards
        // the skip.
        if (range.may_repeat) {
            int frame = 0;
            if (!Next(&frame)) break;
            ++skipped;
            continue;
        }
        if (!started_) {
            next_ = range.first;
            started_ = true;
        }
        // Other ranges jump whole steps: in 10-20x5 with 10 still next, skipping 2 leaves next_ at
        // 20. The return is below count when the list ends first.
        const int64_t left = next_ <= range.last ? (range.last - next_) / range.step + 1 : 0;
        const int64_t taken = std::min(left, count - skipped);
        next_ += taken * range.step;
        skipped += taken;
        if (taken == left) {
            ++range_;
            started_ = false;
        }
    }
    return skipped;
}

bool FrameList::Find(int64_t frame, Place* place) const {
    for (size_t range = 0; range < ranges_.size(); ++range) {
        if (ranges_[range].Holds(frame)) {
            *place = Place{range, (frame - ranges_[range].first) / ranges_[range].step};
            return true;
        }
    }
    return false;
}

int64_t FrameList::Count() const {
    int64_t listed = 0;
    bool may_repeat = false;
    for (const Range& range : ranges_) {
        // "1-10x3" lists (10-1)/3+1 = 4 frames: 1, 4, 7 and 10. Without overlaps, this sum is the
        // answer.
        listed += (range.last - range.first) / range.step + 1;
        may_repeat = may_repeat || range.may_repeat;
    }
    if (!may_repeat) return listed;
    // Overlapping ranges: their frames merged in ascending order, each value
    // counted once. Asking every earlier range about every frame, as the
    // cursor does, would cost frames times ranges before the first frame.
    using Next = std::pair<int64_t, size_t>;  // a range's next frame, the range
    // A min-heap with one entry per range pops every listed value in ascending order, with equal
    // values one after another. Counting changes of value therefore counts each frame once:
    // "1-5,3-8" gives 8.
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> pending;
    for (size_t i = 0; i < ranges_.size(); ++i) pending.push({ranges_[i].first, i});
    int64_t count = 0;
    bool any = false;
    int64_t previous = 0;
    while (!pending.empty()) {
        const Next next = pending.top();
        pending.pop();
        if (!any || next.first != previous) ++count;
        any = true;
        previous = next.first;
        const Range& range = ranges_[next.second];
        if (next.first + range.step <= range.last)
            pending.push({next.first + range.step, next.second});
    }
    return count;
}

bool FrameOfName(const FramePattern& pattern, const std::string& name, int* frame) {
    const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
    // The name must be longer than prefix and suffix together, so the number is never empty and
    // the prefix and suffix cannot overlap.
    if (!pattern.present || name.size() <= fixed ||
        name.compare(0, pattern.prefix.size(), pattern.prefix) != 0 ||
        name.compare(name.size() - pattern.suffix.size(), std::string::npos, pattern.suffix) != 0)
        return false;
    const std::string number = name.substr(pattern.prefix.size(), name.size() - fixed);
    size_t at = 0;
    int64_t value = 0;
    // A '+' sign, trailing text or a value outside int is refused.
    if (number[0] == '+' || !ReadInteger(number, &at, &value) || at != number.size() ||
        value < INT32_MIN || value > INT32_MAX)
        return false;
    // Only the pattern's own spelling of the number: "007" is not "7".
    if (pattern.NameOf(static_cast<int>(value)) != name) return false;
    *frame = static_cast<int>(value);
    return true;
}

bool FindOverwrittenInput(const FrameList& frames, const FramePattern& input,
                          const FramePattern& output, bool several_jobs, int* writing_frame,
                          int* reading_frame) {
    // Names that differ in their fixed beginnings or ends never meet: the
    // usual case costs nothing.
    const size_t head = std::min(input.prefix.size(), output.prefix.size());
    const size_t tail = std::min(input.suffix.size(), output.suffix.size());
    // Compares as many leading characters as the shorter prefix holds, and as many trailing
    // characters as the shorter suffix. "in.#.exr" against "out.#.exr" differs in "in." against
    // "out".
    if (input.prefix.compare(0, head, output.prefix, 0, head) != 0 ||
        input.suffix.compare(input.suffix.size() - tail, tail, output.suffix,
                             output.suffix.size() - tail, tail) != 0)
        return false;
    FrameList::Cursor cursor(frames);
    int frame = 0;
    while (cursor.Next(&frame)) {
        int reader = 0;
        // The output name, read as an input name, gives the frame that reads it. A frame's own
        // input is read before its output is written, so that case is skipped.
        if (!FrameOfName(input, output.NameOf(frame), &reader) || reader == frame) continue;
        FrameList::Place written, read;
        // A reader outside the list reads nothing. The writing frame comes from the cursor, so it
        // is always found.
        if (!frames.Find(reader, &read)) continue;
        frames.Find(frame, &written);
        // With one job, only a reader whose place compares after the writer's is read after the
        // write.
        if (several_jobs || written < read) {
            *writing_frame = frame;
            *reading_frame = reader;
            return true;
        }
    }
    return false;
}

Outcome ParseFrameList(const std::string& text, FrameList* frames) {
    frames->ranges_.clear();
    const Outcome malformed = Outcome::Usage(
        "--frames: \"" + text +
        "\" is not a frame list (A-B, A-BxS for every S-th frame, or several separated by "
        "commas)");
    int64_t count = 0;
    int64_t earliest = 0, latest = 0;
    size_t at = 0;
    while (true) {
        FrameList::Range range;
        // Each item is A, A-B or A-BxS, with no spaces. A sign belongs to its number, so "-5--1"
        // lists frames -5 to -1.
        if (!ReadInteger(text, &at, &range.first)) return malformed;
        range.last = range.first;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!ReadInteger(text, &at, &range.last)) return malformed;
            if (at < text.size() && text[at] == 'x') {
                ++at;
                if (!ReadInteger(text, &at, &range.step)) return malformed;
            }
        }
        if (range.step < 1)
            return Outcome::Usage("--frames: the step in \"" + text + "\" must be at least 1");
        if (range.last < range.first) {
            return Outcome::Usage("--frames: in \"" + text + "\" the range " +
                                  std::to_string(range.first) + "-" + std::to_string(range.last) +
                                  " runs backwards");
        }
        // A running total over all items, repeats included, checked against kMaxFrames.
        count += (range.last - range.first) / range.step + 1;
        if (count > kMaxFrames) {
            return Outcome::Usage("--frames: \"" + text + "\" lists more than " +
                                  std::to_string(kMaxFrames) + " frames");
        }
        // Ascending lists, the usual kind, never need the check for repeats.
        range.may_repeat =
            !frames->ranges_.empty() && range.first <= latest && range.last >= earliest;
        earliest = frames->ranges_.empty() ? range.first : std::min(earliest, range.first);
        latest = frames->ranges_.empty() ? range.last : std::max(latest, range.last);
        frames->ranges_.push_back(range);
        if (at == text.size()) return Outcome::Ok();
        // A trailing comma fails at the next ReadInteger, and any other character after an item is
        // malformed.
        if (text[at] != ',') return malformed;
        ++at;
    }
}

}  // namespace ostrel_render
