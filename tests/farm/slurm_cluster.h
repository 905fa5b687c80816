// A one-node Slurm cluster on this machine for the farm's tests: munged,
// slurmctld and slurmd started as children of the test, with the
// configuration, state, logs and munge's key and socket in a scratch folder,
// and stopped by their process ids at the end, whatever happened.
#pragma once

#include <string>
#include <vector>

namespace ostrel_farm_test {

class SlurmCluster {
  public:
    // Starts the cluster and waits until its node is idle; on failure
    // ready() is false and why() says why, with the daemons' own words.
    SlurmCluster();
    ~SlurmCluster();
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    // The scratch folder, removed at the end.
    const std::string& scratch() const { return scratch_; }

    // Waits until Slurm holds none of the jobs (any state but finished);
    // false after `seconds`.
    static bool WaitUntilGone(const std::vector<std::string>& jobs, double seconds);
    // "ExitCode=S:N" of a finished job: S, or -1 when unknown.
    static int ExitCodeOf(const std::string& job);

  private:
    bool Start();
    void Stop();
    int StartDaemon(const std::vector<std::string>& arguments);
    std::string LogTail(const std::string& name) const;

    bool ready_ = false;
    std::string why_;
    std::string scratch_;
    std::vector<int> daemons_;  // started order: munged, slurmctld, slurmd
};

}  // namespace ostrel_farm_test
