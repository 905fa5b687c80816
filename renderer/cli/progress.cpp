/*
 * Draws one self-overwriting line on standard error. Each worker reports how far its current frame
 * is, and the bar shows the finished frames plus those partial fractions, over the frame count.
 * Every public call takes the mutex, so workers and the main thread may call in any order;
 * DrawLocked needs the mutex already held. Message prints a line above the bar and redraws it, and
 * Finish moves off the bar's line.
 */
#include "renderer/cli/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ostrel_render {

// frames_ is at least 1, so the share in DrawLocked never divides by zero.
ProgressBar::ProgressBar(bool enabled, int frames, int workers)
    : enabled_(enabled),
      frames_(std::max(frames, 1)),
      worker_fraction_(std::max(workers, 1), 0.0) {}

void ProgressBar::Update(int worker, A_long done, A_long total) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A frame of zero steps counts as not begun, and a done beyond total counts as the whole
    // frame.
    worker_fraction_[worker] = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    DrawLocked();
}

void ProgressBar::FrameDone(int worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted even when drawing is off. The worker's fraction is reset so that the finished frame
    // is not counted twice.
    ++frames_done_;
    worker_fraction_[worker] = 0.0;
    if (enabled_) DrawLocked();
}

void ProgressBar::Message(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "ostrel-render: %s\n", text.c_str());
    if (drawn_) {
        // Forces the redraw, since DrawLocked skips any drawing whose permille has not changed.
        drawn_permille_ = -1;
        DrawLocked();
    }
}

void ProgressBar::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) std::fputs("\n", stderr);
    drawn_ = false;
}

void ProgressBar::DrawLocked() {
    double progress = frames_done_;
    for (double fraction : worker_fraction_) progress += fraction;
    // With 4 frames, 1 done and workers at 0.5 and 0.25, progress is 1.75 and permille 437. That
    // fills 17 of 40 cells and shows 43.7%.
    const int permille = std::min(1000, static_cast<int>(progress / frames_ * 1000.0));
    if (permille == drawn_permille_) return;
    drawn_permille_ = permille;
    constexpr int kBarWidth = 40;
    const int filled = permille * kBarWidth / 1000;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r[%s] %5.1f%%", bar.c_str(), permille / 10.0);
    if (frames_ > 1) {
        std::fprintf(stderr, "  %d/%d frames", frames_done_, frames_);
        // The rate so far, and the time left at that rate.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (frames_done_ > 0 && seconds > 0.0) {
            const double rate = frames_done_ / seconds;
            // One frame done in 10 s gives 0.1 fps; 2.25 frames to go then take 22.5 s, rounded to
            // 23 and shown as 0:23.
            const long left = std::lround(std::max(0.0, frames_ - progress) / rate);
            std::fprintf(stderr, "  %.1f fps  %ld:%02ld left", rate, left / 60, left % 60);
        }
    }
    std::fputs("\033[K", stderr);  // the end of a longer line drawn before
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace ostrel_render
