# The configure-time side of tests/support/real_part.h: a suite whose real
# program is missing is left out locally with the reason, and stops the
# configuration under CI=true, where every real part must run.

# A macro, so that return() leaves the calling folder's CMakeLists.txt.
macro(ostrel_tests_cannot_run reason)
    if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${reason}; CI=true requires these tests (scripts/install-deps.sh)")
    endif()
    message(WARNING "${reason}: these tests are left out here")
    return()
endmacro()

# A test program run whole as one ctest test: a test of it that cannot run
# here (OSTREL_CANNOT_RUN) makes the ctest test show as skipped, not passed.
function(ostrel_report_skips test)
    set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# A test program that exits with 77 when its real part cannot start, and
# does so only when CI is not "true" (compare_scenarios.py under an emulator).
function(ostrel_cannot_run_status test)
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
