// ostrel-farm's commands. `task` and `check` are what the Slurm jobs run.
#pragma once

#include <string>
#include <vector>

namespace ostrel_farm {

// status's exit status while frames are still to come and none has failed.
constexpr int kStillPending = 3;

int Submit(const std::vector<std::string>& arguments);
int Status(const std::string& job);
int Cancel(const std::string& job);
// One array task: renders its chunk (SLURM_ARRAY_TASK_ID) with retries.
int RunTask(const std::string& folder);
// The check job: every frame there and written by this submission.
int Check(const std::string& folder);

// This program's own file, absolute; its folder holds ostrel-render too.
std::string OwnPath();

}  // namespace ostrel_farm
