// Frames of a movie rendered on several effect instances at once: each
// worker is one instance on a thread of its own, given a frame at a time, so
// that the job can take their results back in the clip's order.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "host_arithmetic/world.h"
#include "renderer/outcome.h"
#include "renderer/rendering/effect_session.h"

namespace ostrel_render {

// One effect instance on a thread of its own, a frame at a time.
class RenderWorker {
  public:
    RenderWorker(std::unique_ptr<EffectSession> session, int downsample)
        : session_(std::move(session)), downsample_(downsample) {}
    ~RenderWorker() { Join(); }

    void Launch() {
        thread_ = std::thread([this] { Loop(); });
    }
    // `spare_output`, if any, is an output frame already sent on, to be
    // rendered into again.
    void Submit(std::unique_ptr<host_arithmetic::World> input,
                std::unique_ptr<host_arithmetic::World> spare_output, A_long time, std::string name) {
        std::lock_guard<std::mutex> lock(mutex_);
        input_ = std::move(input);
        spare_output_ = std::move(spare_output);
        time_ = time;
        name_ = std::move(name);
        busy_ = true;
        changed_.notify_all();
    }
    // The rendered frame, and the frame it was rendered from, to be filled
    // again.
    Outcome Take(std::unique_ptr<host_arithmetic::World>* output,
                 std::unique_ptr<host_arithmetic::World>* input) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return has_result_; });
        has_result_ = false;
        *output = std::move(output_);
        *input = std::move(used_);
        return outcome_;
    }
    // Renders on the calling thread (one job: no thread at all).
    Outcome RenderHere(const host_arithmetic::World& input,
                       std::unique_ptr<host_arithmetic::World> spare_output, A_long time,
                       const std::string& name, std::unique_ptr<host_arithmetic::World>* output) {
        if (spare_output) session_->Recycle(std::move(spare_output));
        return session_->Render(input, downsample_, time, name, output);
    }
    EffectSession& session() { return *session_; }
    void Join() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || quit_; });
            if (!busy_) return;
            std::unique_ptr<host_arithmetic::World> input = std::move(input_);
            if (spare_output_) session_->Recycle(std::move(spare_output_));
            const A_long time = time_;
            const std::string name = name_;
            lock.unlock();
            std::unique_ptr<host_arithmetic::World> output;
            Outcome outcome;
            try {
                outcome = session_->Render(*input, downsample_, time, name, &output);
            } catch (const std::bad_alloc&) {
                outcome = Outcome::Usage(name + ": not enough memory to render this frame");
            }
            lock.lock();
            used_ = std::move(input);
            output_ = std::move(output);
            outcome_ = outcome;
            busy_ = false;
            has_result_ = true;
            changed_.notify_all();
        }
    }
    std::unique_ptr<EffectSession> session_;
    const int downsample_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<host_arithmetic::World> input_, spare_output_, output_, used_;
    A_long time_ = 0;
    std::string name_;
    Outcome outcome_;
    bool busy_ = false, has_result_ = false, quit_ = false;
};

}  // namespace ostrel_render
