/*
 * Renders the command line's frames. JobSource hands out frame jobs in order under a mutex. Each
 * worker has its own EffectSession and reads, renders and writes a frame into a PendingOutput.
 * Results counts the outcomes and appends each frame's line to the frame record. A worker keeps
 * its last good frame uncommitted: it commits that frame only once it has taken another job, or
 * after its session's Stop succeeds. The exit status comes, in turn, from the cancel flag, the
 * earliest failed frame by index, a failed set-down and a failed record.
 */
#include "renderer/rendering/render_job.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "renderer/memory/allocation_guard.h"
#include "renderer/frames/file_identity.h"
#include "renderer/frames/frame_record.h"
#include "renderer/safe_files/interruption.h"
#include "renderer/memory/memory_budget.h"

namespace ostrel_render {
namespace {

// Hands out the frames in order, one at a time, to any worker.
class JobSource {
  public:
    explicit JobSource(const CommandLine& line) : line_(line), cursor_(line.frames) {}

    bool Next(FrameJob* job, int64_t* index) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without --frames there is one job: index 0 is handed out once, and every later call
        // returns false.
        if (!line_.sequence) {
            if (next_index_ > 0) return false;
            *job = FrameJob{line_.input, line_.output, 0};
        } else {
            int frame = 0;
            // next_index_ advances only when a job is handed out, so indices run from 0 to the
            // count minus 1 in hand-out order.
            if (!cursor_.Next(&frame)) return false;
            *job = FrameJob{line_.input_pattern.NameOf(frame), line_.output_pattern.NameOf(frame),
                            static_cast<A_long>(frame)};
        }
        *index = next_index_++;
        return true;
    }

  private:
    std::mutex mutex_;
    // Held by reference: the CommandLine must outlive the source.
    const CommandLine& line_;
    FrameList::Cursor cursor_;
    int64_t next_index_ = 0;
};

// What became of the frames, in counts and the first failure in order: a
// long sequence keeps nothing per frame.
class Results {
  public:
    Results(ProgressBar* progress, FrameRecordFile* record)
        : progress_(progress), record_(record) {}

    // `job` is null for a frame that was never handed out.
    void Record(int64_t index, const FrameJob* job, const Outcome& outcome,
                const FileStamp& written = FileStamp()) {
        // The record line is written before mutex_ is taken, because Keep locks the same
        // non-recursive mutex when Append fails.
        if (job != nullptr) Keep(*job, outcome, written);
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        if (outcome.ok()) return;
        // A cancelled frame counts as finished but not as failed, and the last cancelled message
        // seen is the one kept.
        if (outcome.status == kExitCancelled) {
            cancelled_message_ = outcome.message;
            return;
        }
        progress_->Message(outcome.message);
        ++failed_;
        // The first failure by frame order, not by time: if frame 5 fails before frame 3 on
        // another worker, frame 3's status is the one kept.
        if (index < first_failed_index_) {
            first_failed_index_ = index;
            first_failed_status_ = outcome.status;
        }
    }
    void Warn(const std::string& warning) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first warning from any frame or worker is printed.
        if (warned_) return;
        warned_ = true;
        progress_->Message(warning);
    }

    bool record_failed() const { return record_failed_; }
    // Read without the lock, so the counts are meaningful only once every worker has joined, as in
    // RenderAll.
    int64_t finished() const { return finished_; }
    int64_t failed() const { return failed_; }
    int first_failed_status() const { return first_failed_status_; }
    const std::string& cancelled_message() const { return cancelled_message_; }

  private:
    // The frame's line in --frame-record's file.
    void Keep(const FrameJob& job, const Outcome& outcome, const FileStamp& written) {
        FrameRecord record;
        record.frame = job.time;
        // A cancelled frame records 128 plus the first stopping signal, e.g. 143 for SIGTERM (15).
        record.status = outcome.status == kExitCancelled ? CancelledExitStatus() : outcome.status;
        record.output = job.output;
        if (outcome.ok()) record.written = written;
        record.message = outcome.message;
        const Outcome kept = record_->Append(record);
        if (kept.ok()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first record failure is printed; record_failed_ later turns a clean run into
        // kExitFailed.
        if (!record_failed_) progress_->Message(kept.message);
        record_failed_ = true;
    }

    std::mutex mutex_;
    ProgressBar* progress_;
    FrameRecordFile* record_;
    std::atomic<bool> record_failed_{false};
    int64_t finished_ = 0;
    int64_t failed_ = 0;
    // Starts above any index, so the first failure always replaces it.
    int64_t first_failed_index_ = std::numeric_limits<int64_t>::max();
    // kExitWritten here means no frame has failed.
    int first_failed_status_ = kExitWritten;
    bool warned_ = false;
    std::string cancelled_message_;
};

// The steps run in this order: open the reader, create the output (its format is judged before
// pixels are read), read the frame, render it, write it. The reader and the input frame are
// released as soon as the next step has what it needs, so they are not held alongside the rendered
// frame.
Outcome RenderFrameUnguarded(EffectSession& session, const CommandLine& line, const FrameJob& job,
                             uint64_t memory_budget, const std::atomic<bool>& cancel,
                             std::unique_ptr<PendingOutput>* written, std::string* warning) {
    std::unique_ptr<ImageReader> reader;
    Outcome outcome = ImageReader::Open(job.input, memory_budget, cancel, &reader);
    if (!outcome.ok()) {
        // Without --frames a pattern is part of the name; a missing file whose
        // name holds one was most likely meant as a sequence.
        FramePattern pattern;
        struct stat status;
        // The hint is added only for a single image whose file does not exist (ENOENT from stat)
        // and whose name parses with a pattern in it.
        if (!line.sequence && stat(job.input.c_str(), &status) != 0 && errno == ENOENT &&
            ParseFramePattern(job.input, &pattern).ok() && pattern.present) {
            outcome.message += " (to render a sequence, give its frames with --frames)";
        }
        return outcome;
    }
    const ImageHeader& header = reader->header();
    // A depth of 0 on the command line means the input's natural depth.
    const RenderDepth depth =
        line.depth != 0 ? static_cast<RenderDepth>(line.depth) : NaturalDepthOf(header.data);

    // The output format is judged before any pixel is read or rendered.
    OutputRequest request;
    request.path = job.output;
    request.depth = depth;
    request.width = DownsampledSize(header.width, line.downsample);
    request.height = DownsampledSize(header.height, line.downsample);
    request.windows = DownsampledWindows(header.windows, line.downsample);
    request.allow_lossy = line.allow_lossy;
    // Kept as read where they make sense; anything else shows as plain.
    if (header.display.orientation >= 1 && header.display.orientation <= 8)
        request.display.orientation = header.display.orientation;
    const float aspect = header.display.pixel_aspect_ratio;
    // NaN, infinite, zero and negative aspect ratios are left at the request's default.
    if (std::isfinite(aspect) && aspect > 0.0f) request.display.pixel_aspect_ratio = aspect;
    std::unique_ptr<PendingOutput> output;
    outcome = PendingOutput::Create(request, &output, warning);
    if (!outcome.ok()) return outcome;

    std::unique_ptr<host_arithmetic::World> input;
    outcome = reader->ReadFrame(depth, line.downsample, memory_budget, cancel, &input);
    reader.reset();
    if (!outcome.ok()) return outcome;

    std::unique_ptr<host_arithmetic::World> rendered;
    outcome = session.Render(*input, line.downsample, job.time, job.output, &rendered);
    input.reset();
    if (!outcome.ok()) return outcome;

    // *written is set only after a successful write, so on any failure the caller's pointer stays
    // empty.
    outcome = output->Write(*rendered, cancel, warning);
    if (!outcome.ok()) return outcome;
    *written = std::move(output);
    return Outcome::Ok();
}

// The pattern with its directory as the file system resolves it, so that
// "./x#.png", "x#.png" and a link to the directory compare equal. A pattern
// in a directory's name is compared as written.
FramePattern ComparablePattern(const FramePattern& pattern) {
    // A '/' in the suffix means the pattern lies in a directory name, which realpath cannot
    // resolve.
    if (pattern.suffix.find('/') != std::string::npos) return pattern;
    const size_t slash = pattern.prefix.rfind('/');
    // For example, prefix "frames/x" gives "frames", prefix "x" gives "." and prefix "/x" gives
    // "/".
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : pattern.prefix.substr(0, slash);
    char* resolved = realpath(directory.c_str(), nullptr);
    // A directory that cannot be resolved, such as one that does not exist, is compared as
    // written.
    if (resolved == nullptr) return pattern;
    FramePattern comparable = pattern;
    const std::string base = resolved;
    // realpath with a null buffer returns memory from malloc, which is freed once it has been
    // copied.
    std::free(resolved);
    // Avoids "//x" when the resolved directory is the root.
    comparable.prefix =
        (base == "/" ? base : base + "/") +
        (slash == std::string::npos ? pattern.prefix : pattern.prefix.substr(slash + 1));
    return comparable;
}

}  // namespace

Outcome RefuseOverwrittenInputs(const CommandLine& line) {
    // A single image cannot overwrite another frame's input.
    if (!line.sequence) return Outcome::Ok();
    // First by the names the patterns give, which costs nothing for frames
    // whose files do not exist yet; then by the files the names lead to.
    int writing = 0, reading = 0;
    OverwrittenInput shared;
    // The names are compared with their directories resolved. The file check then takes the
    // patterns as written, because it follows the files themselves. jobs > 1 selects which pending
    // reads count, matching the two wordings of the message.
    if (!FindOverwrittenInput(line.frames, ComparablePattern(line.input_pattern),
                              ComparablePattern(line.output_pattern), line.jobs > 1, &writing,
                              &reading)) {
        if (!FindOverwrittenInputFile(line.frames, line.input_pattern, line.output_pattern,
                                      line.jobs > 1, !line.skip_bad_frames, &shared))
            return Outcome::Ok();
        writing = shared.writing_frame;
        reading = shared.reading_frame;
    }
    return Outcome::Usage("--frames: frame " + std::to_string(writing) + " would write " +
                          line.output_pattern.NameOf(writing) + ", which is the input " +
                          line.input_pattern.NameOf(reading) + " of frame " +
                          std::to_string(reading) +
                          (line.jobs > 1 ? ", which another job may still be reading"
                                         : ", which is still to be read") +
                          "; choose another OUTPUT (nothing was rendered)");
}

int64_t FrameCountOf(const CommandLine& line) { return line.sequence ? line.frames.Count() : 1; }

Outcome RenderFrameFile(EffectSession& session, const CommandLine& line, const FrameJob& job,
                        uint64_t memory_budget, const std::atomic<bool>& cancel,
                        std::unique_ptr<PendingOutput>* written, std::string* warning) {
    // Discards any refusal recorded before this frame, so the one taken afterwards belongs to this
    // frame's work.
    TakeRefusedAllocation();
    try {
        const Outcome outcome =
            RenderFrameUnguarded(session, line, job, memory_budget, cancel, written, warning);
        // A library that was refused memory fails in its own words (a codec's
        // "out of memory", a short write): the budget is the reason.
        const RefusedAllocation refused = TakeRefusedAllocation();
        // Success, cancellation, or a failure with no refused allocation passes through unchanged;
        // any other failure is reported as the budget's doing.
        if (outcome.ok() || outcome.status == kExitCancelled || refused.bytes == 0) return outcome;
        return Outcome::Usage(job.input + ": " + RefusedAllocationText(refused, memory_budget, "rendering it"));
    } catch (const std::bad_alloc&) {
        const RefusedAllocation refused = TakeRefusedAllocation();
        if (refused.bytes != 0) {
            return Outcome::Usage(job.input + ": " + RefusedAllocationText(refused, memory_budget, "rendering it"));
        }
        return Outcome::Usage(job.input +
                              ": not enough memory to render this frame; too large to render "
                              "(--memory-limit sets the budget)");
    } catch (const std::exception& error) {
        // Any other exception fails the frame under its output name.
        return Outcome::Failed(job.output + ": " + ReasonOrNone(error.what()));
    }
}

int RenderAll(const CommandLine& line, const standin::PluginModule& module,
              std::unique_ptr<EffectSession> first, const std::atomic<bool>* cancel,
              ProgressBar* progress) {
    const int64_t total = FrameCountOf(line);
    // The job count is clamped to 1..frames: 8 jobs over 3 frames give 3 workers, and 0 jobs give
    // 1 worker.
    const int workers = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(line.jobs, total)));
    // Each worker may hold a frame at a time.
    const uint64_t memory = line.memory_limit != 0 ? line.memory_limit : PhysicalMemoryBytes() / 2;
    // A limit of 0 means half the physical memory. It is split evenly: an 8 GiB limit over 4
    // workers gives each 2 GiB.
    const uint64_t memory_budget = memory / static_cast<uint64_t>(workers);
    GuardAllocations(memory_budget, memory, workers);

    JobSource source(line);
    FrameRecordFile record;
    // A record that cannot be opened ends the run before any worker starts, with the open's
    // status.
    if (!line.frame_record.empty()) {
        const Outcome opened = record.Open(line.frame_record);
        if (!opened.ok()) {
            progress->Message(opened.message);
            return opened.status;
        }
    }
    Results results(progress, &record);
    // Set by any worker to keep every worker from taking another job.
    std::atomic<bool> stop{false};
    std::atomic<bool> set_down_failed{false};

    auto work = [&](int worker, std::unique_ptr<EffectSession> session) {
        if (!session) {
            // Worker 0 gets `first`; every other worker starts and sets up its own instance.
            Outcome started = EffectSession::Start(module, cancel, &session);
            if (started.ok()) started = session->Apply(line.controls);
            if (!started.ok()) {
                stop = true;
                // Reported as the failure of the frame this worker would take.
                FrameJob job;
                int64_t index = 0;
                const bool handed = source.Next(&job, &index);
                // With no job left, the failure takes index `total`, above every real frame, so a
                // frame's own earlier failure still ranks first.
                results.Record(handed ? index : total, handed ? &job : nullptr, started);
                return;
            }
        }
        session->SetProgressObserver([progress, worker](A_long done, A_long total_steps) {
            progress->Update(worker, done, total_steps);
        });
        // The frame written last, committed once it is known not to be the
        // worker's last one, or after a successful set-down.
        std::unique_ptr<PendingOutput> held;
        int64_t held_index = 0;
        FrameJob held_job;
        auto commit_held = [&] {
            if (!held) return;
            FileStamp written;
            const Outcome committed = held->Commit(&written);
            // A failed commit is recorded as that frame's failure.
            results.Record(held_index, &held_job, committed, written);
            held.reset();
        };
        while (!stop && !cancel->load()) {
            FrameJob job;
            int64_t index = 0;
            if (!source.Next(&job, &index)) break;
            // The previous frame is committed only once another job is obtained, so the worker's
            // last frame stays held until after Stop.
            commit_held();
            std::unique_ptr<PendingOutput> written;
            std::string warning;
            Outcome outcome =
                RenderFrameFile(*session, line, job, memory_budget, *cancel, &written, &warning);
            if (!warning.empty()) results.Warn(warning);
            progress->FrameDone(worker);
            if (outcome.ok()) {
                held = std::move(written);
                held_index = index;
                held_job = job;
                continue;
            }
            results.Record(index, &job, outcome);
            // Without --skip-bad-frames any failure stops every worker, and a cancellation always
            // does; frames already being rendered still finish.
            if (!line.skip_bad_frames || outcome.status == kExitCancelled) stop = true;
        }
        const Outcome stopped = session->Stop();
        if (!stopped.ok()) set_down_failed = true;
        // On cancel the held frame is discarded and recorded as cancelled, even if Stop succeeded.
        if (held && cancel->load()) {
            held->Discard();
            results.Record(held_index, &held_job,
                           Outcome::Cancelled(held->path() + ": cancelled; not written"));
            held.reset();
        } else if (held && !stopped.ok()) {
            held->Discard();
            results.Record(held_index, &held_job,
                           Outcome::Failed(held->path() + ": not written, " + stopped.message +
                                           "; the file is unchanged"));
            held.reset();
        } else if (!stopped.ok()) {
            progress->Message(stopped.message);
        }
        // Reached with a held frame only when Stop succeeded and there was no cancel.
        commit_held();
    };

    // Stopping signals go to the main thread, which may be blocked on a slow
    // input: the signal interrupts that read.
    sigset_t stopping, previous;
    sigemptyset(&stopping);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal_number);
    // New threads inherit the signal mask, so blocking the signals while the workers are created
    // leaves the main thread as the only one that receives them once its mask is restored.
    pthread_sigmask(SIG_BLOCK, &stopping, &previous);
    std::vector<std::thread> threads;
    for (int worker = 1; worker < workers; ++worker) {
        threads.emplace_back(work, worker, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The main thread runs worker 0 with the session it was given.
    work(0, std::move(first));
    for (std::thread& thread : threads) thread.join();
    progress->Finish();

    // A cancel overrides every other status.
    if (cancel->load()) {
        progress->Message(results.cancelled_message().empty()
                              ? "cancelled; nothing more was written"
                              : results.cancelled_message());
        return kExitCancelled;
    }
    int status = results.first_failed_status();
    // The summary is printed only for sequences; "stopped there" is added when not every frame
    // finished.
    if (line.sequence && results.failed() > 0) {
        progress->Message(std::to_string(results.failed()) + " of " + std::to_string(total) +
                          " frames failed" +
                          (results.finished() < total ? "; the sequence stopped there" : ""));
    }
    // The frames are written, but the effect reported an error.
    if (status == kExitWritten && set_down_failed) status = kExitFailed;
    // A frame record that failed to be written also turns a clean run into a failure.
    if (status == kExitWritten && results.record_failed()) status = kExitFailed;
    return status;
}

}  // namespace ostrel_render
