/*
 * Decides from the CI environment variable whether a test that cannot run is skipped or fails.
 */
#include "tests/support/real_part.h"

#include <cstdlib>
#include <cstring>

namespace ostrel_test {

// Only the exact value "true" counts; unset, "1" or "TRUE" do not.
bool InContinuousIntegration() {
    const char* value = std::getenv("CI");
    return value != nullptr && std::strcmp(value, "true") == 0;
}

::testing::TestPartResult::Type CannotRunResult() {
    return InContinuousIntegration() ? ::testing::TestPartResult::kFatalFailure
                                     : ::testing::TestPartResult::kSkip;
}

}  // namespace ostrel_test
