/*
 * Starts a private one-node Slurm cluster for a test and tears it down again. Start writes a
 * random munge key and a slurm.conf with two free loopback ports into a fresh /tmp folder. It
 * starts munged and waits for its socket, then starts slurmctld and slurmd and polls sinfo until
 * the node is idle. StartDaemon records each daemon's pid in start order, and Stop uses that list
 * to cancel jobs, stop the daemons newest first and delete the folder. The static helpers query
 * squeue and scontrol through the SLURM_CONF that Start exports.
 */
#include "tests/farm/slurm_cluster.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/process.h"

namespace ostrel_farm_test {
namespace {

using ostrel_test::ProcessResult;

// A Slurm command's standard output alone, its errors apart.
ProcessResult RunSlurm(const std::vector<std::string>& command) {
    // Standard error is kept apart so that `printed` holds only the command's output, which
    // callers compare exactly, such as sinfo's "idle\n".
    ostrel_test::ProcessOptions options;
    options.separate_errors = true;
    return ostrel_test::RunProcess(command, options);
}

// It ran: neither failed to start (-1) nor not found (127).
bool Ran(const ProcessResult& result) { return result.status >= 0 && result.status != 127; }

// A port nobody listens on now; another cluster run at the same time picks
// another.
int FreePort() {
    // Binding to port 0 on loopback lets the kernel choose an unused port, and getsockname reads
    // that choice back. The socket is closed before returning so a daemon can bind the port later;
    // the result is -1 when bind or getsockname fails.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    // O_TRUNC makes a rewrite replace the old contents, and `mode` applies only when the file is
    // created here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    // A short write counts as failure, and the close result is still checked so an error on close
    // is not lost.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
    // Polls every 100 ms until the deadline. After the deadline the condition is checked once
    // more, so a condition that becomes true during the last sleep still returns true.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

}  // namespace

SlurmCluster::SlurmCluster() {
    // On failure Stop reaps whatever was started. It also clears daemons_ and scratch_, so the
    // destructor's second Stop finds nothing to do.
    ready_ = Start();
    if (!ready_) Stop();
}

SlurmCluster::~SlurmCluster() { Stop(); }

int SlurmCluster::StartDaemon(const std::vector<std::string>& arguments) {
    ostrel_test::ProcessOptions options;
    options.ends_with_test = true;  // gone with the test, even if it crashes
    // The log name is the program's basename plus ".out", for example /usr/sbin/munged gives
    // log/munged.out, which Start later reads with LogTail("munged.out").
    const std::string name = std::filesystem::path(arguments.at(0)).filename().string();
    const pid_t pid =
        ostrel_test::StartProcess(arguments, scratch_ + "/log/" + name + ".out", options).pid;
    // Only a positive pid is recorded, so Stop never signals -1 or 0.
    if (pid > 0) daemons_.push_back(pid);
    return pid;
}

std::string SlurmCluster::LogTail(const std::string& name) const {
    std::ifstream file(scratch_ + "/log/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    std::string tail;
    // Keeps the last five lines: for 8 lines the loop starts at index 3, and for 3 lines it starts
    // at 0.
    for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) {
        tail += "\n    " + lines[i];
    }
    // A missing or empty log yields " (nothing)" so that why_ still reads sensibly.
    return tail.empty() ? " (nothing)" : tail;
}

bool SlurmCluster::Start() {
    for (const char* program : {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd"}) {
        if (access(program, X_OK) != 0) {
            why_ = std::string(program) +
                   " is not installed (scripts/install-deps.sh installs "
                   "slurm-wlm and munge)";
            return false;
        }
    }
    if (getuid() != 0) {
        why_ = "slurmd runs jobs as their users only as root; these tests run as root";
        return false;
    }
    // Not in the checkout, which may sit in a folder that only its owner
    // may enter: munged wants every folder above its socket open to all,
    // and the socket's path short. /tmp is, whatever TMPDIR says.
    const std::string base = "/tmp/ostrel-farm.XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    // mkdtemp replaces the trailing XXXXXX in place, so it needs this writable, NUL-terminated
    // copy rather than the const string.
    if (mkdtemp(name.data()) == nullptr) {
        why_ = base + ": " + std::strerror(errno);
        return false;
    }
    scratch_ = name.data();
    // mkdtemp creates the folder with mode 0700; 0755 opens it to all users, as the comment above
    // explains.
    if (chmod(scratch_.c_str(), 0755) != 0) {
        why_ = scratch_ + ": " + std::strerror(errno);
        return false;
    }
    for (const char* folder : {"/state", "/spool", "/log", "/xdg"}) {
        std::filesystem::create_directory(scratch_ + folder);
    }
    // 1024 bytes from std::random_device, written with mode 0600 so that only root can read the
    // key.
    std::string key(1024, '\0');
    std::random_device entropy;
    for (char& c : key) c = static_cast<char>(entropy());
    if (!WriteFile(scratch_ + "/munge.key", key, 0600)) {
        why_ = "cannot write munge's key in " + scratch_;
        return false;
    }
    const std::string socket = scratch_ + "/munge.socket";
    const int controller_port = FreePort();
    int node_port = FreePort();
    while (node_port == controller_port) node_port = FreePort();
    std::ostringstream config;
    config << "ClusterName=ostrelfarm\n"
           << "SlurmctldHost=localhost\n"
           << "SlurmUser=root\nSlurmdUser=root\n"
           << "AuthType=auth/munge\nCredType=cred/munge\n"
           << "AuthInfo=socket=" << socket << "\n"
           << "SlurmctldPort=" << controller_port << "\nSlurmdPort=" << node_port << "\n"
           << "StateSaveLocation=" << scratch_ << "/state\n"
           << "SlurmdSpoolDir=" << scratch_ << "/spool\n"
           << "SlurmctldPidFile=" << scratch_ << "/slurmctld.pid\n"
           << "SlurmdPidFile=" << scratch_ << "/slurmd.pid\n"
           << "SlurmctldLogFile=" << scratch_ << "/log/slurmctld.log\n"
           << "SlurmdLogFile=" << scratch_ << "/log/slurmd.log\n"
           << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
           << "SchedulerType=sched/backfill\n"
           << "SelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
           << "ReturnToService=2\nMpiDefault=none\n"
           << "JobAcctGatherType=jobacct_gather/none\n"
           << "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/none\n"
           << "MinJobAge=300\n"
           << "NodeName=localhost CPUs=2 RealMemory=1000 State=UNKNOWN\n"
           << "PartitionName=farm Nodes=localhost Default=YES MaxTime=INFINITE State=UP\n";
    const std::string config_path = scratch_ + "/slurm.conf";
    if (!WriteFile(config_path, config.str(), 0644)) {
        why_ = "cannot write " + config_path;
        return false;
    }
    // The later sinfo, squeue, scancel and scontrol runs inherit this environment, so they reach
    // this cluster and not any system one.
    setenv("SLURM_CONF", config_path.c_str(), 1);
    // ostrel-farm's index of jobs, kept out of the home folder.
    setenv("XDG_STATE_HOME", (scratch_ + "/xdg").c_str(), 1);

    StartDaemon({"/usr/sbin/munged", "-F", "--key-file=" + scratch_ + "/munge.key",
                 "--socket=" + socket, "--pid-file=" + scratch_ + "/munged.pid",
                 "--seed-file=" + scratch_ + "/munge.seed",
                 "--log-file=" + scratch_ + "/log/munged.log"});
    // munged must be up before the Slurm daemons, because the configuration points both of them at
    // this socket for authentication.
    if (!WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 10)) {
        why_ = "munged did not start:" + LogTail("munged.log") + LogTail("munged.out");
        return false;
    }
    StartDaemon({"/usr/sbin/slurmctld", "-D", "-f", config_path});
    StartDaemon({"/usr/sbin/slurmd", "-D", "-N", "localhost", "-f", config_path});
    const bool idle = WaitFor(
        [] {
            // `-h` drops the header and `%t` prints the compact state, so one idle node prints
            // exactly "idle\n".
            const ProcessResult state = RunSlurm({"sinfo", "-h", "-o", "%t"});
            return state.status == 0 && state.printed == "idle\n";
        },
        30);
    if (!idle) {
        why_ = "the node did not become idle in 30 s; slurmctld:" + LogTail("slurmctld.log") +
               "\n  slurmd:" + LogTail("slurmd.log") + LogTail("slurmd.out");
        return false;
    }
    return true;
}

void SlurmCluster::Stop() {
    // Jobs first, so that no job step outlives the daemons.
    if (!daemons_.empty() && ready_) {
        RunSlurm({"scancel", "--full", "--user=root"});
        WaitFor(
            [] {
                const ProcessResult queue = RunSlurm({"squeue", "-h", "-o", "%i"});
                // An squeue failure also ends the wait, because a broken controller would
                // otherwise hold teardown for the full 60 s.
                return queue.status != 0 || queue.printed.empty();
            },
            60);
    }
    // slurmd, slurmctld, munged: the reverse of their start.
    for (auto pid = daemons_.rbegin(); pid != daemons_.rend(); ++pid) {
        // Sends SIGTERM and gives the daemon 10 s to exit, then falls back to SIGKILL. The
        // blocking waitpid afterwards reaps the process so no zombie is left.
        kill(*pid, SIGTERM);
        bool gone = WaitFor([&] { return waitpid(*pid, nullptr, WNOHANG) == *pid; }, 10);
        if (!gone) {
            kill(*pid, SIGKILL);
            waitpid(*pid, nullptr, 0);
        }
    }
    daemons_.clear();
    if (!scratch_.empty()) {
        std::error_code ignored;
        // The error_code overload is used so that a removal failure during teardown, including
        // from the destructor, cannot throw.
        std::filesystem::remove_all(scratch_, ignored);
        scratch_.clear();
    }
}

bool SlurmCluster::WaitUntilGone(const std::vector<std::string>& jobs, double seconds) {
    std::string list;
    // Joins the ids with commas, so {"12","13"} becomes "12,13", the form squeue's -j takes.
    for (const std::string& job : jobs) list += (list.empty() ? "" : ",") + job;
    return WaitFor(
        [&] {
            const ProcessResult queue = RunSlurm({"squeue", "-h", "-j", list, "-o", "%T"});
            // Any status from a process that ran is accepted, so squeue exiting with an error but
            // printing nothing for the jobs also counts as gone.
            return Ran(queue) && queue.printed.empty();
        },
        seconds);
}

int SlurmCluster::ExitCodeOf(const std::string& job) {
    const ProcessResult shown = RunSlurm({"scontrol", "show", "job", job});
    // The leading space keeps the match off other fields that end in "ExitCode=". The 10 skipped
    // characters are " ExitCode=", and atoi stops at the colon, so "ExitCode=2:0" gives 2.
    const size_t at = shown.printed.find(" ExitCode=");
    if (shown.status != 0 || at == std::string::npos) return -1;
    return std::atoi(shown.printed.c_str() + at + 10);
}

}  // namespace ostrel_farm_test
