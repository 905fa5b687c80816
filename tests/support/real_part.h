// A test whose real part (a cluster, an editor, a mount) cannot start here.
// Locally it is skipped and says why; under CI=true it fails, so that CI
// never stays green without running it. This is the only skip the suites
// use: tests/support/check_skips.py fails on any other.
#pragma once

#include <gtest/gtest.h>

namespace ostrel_test {

// CI sets CI=true (as GitHub, GitLab and .ci/run do).
bool InContinuousIntegration();

// A skip locally, a fatal failure under CI=true.
::testing::TestPartResult::Type CannotRunResult();

}  // namespace ostrel_test

// Ends the test; stream the reason after it:
//   if (!cluster->ready()) OSTREL_CANNOT_RUN() << "Slurm could not start: " << why;
// Built from googletest's own GTEST_SKIP, with the result's type chosen when
// the test runs.
#define OSTREL_CANNOT_RUN()                                                                   \
    return ::testing::internal::AssertHelper(                                                 \
               ::ostrel_test::CannotRunResult(), __FILE__, __LINE__,                         \
               ::ostrel_test::InContinuousIntegration()                                        \
                   ? "its real part cannot run, and CI=true runs every test; why:"            \
                   : "skipped: its real part cannot run here (CI=true fails instead); why:") = \
        ::testing::Message()
