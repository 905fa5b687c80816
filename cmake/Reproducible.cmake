# Two builds of one commit give the same bytes, wherever and whenever they
# run, so that anyone can check that a binary was built from the source they
# read.
#
# The commit's time stands in for "now" wherever a build writes a date (the
# manual page, the packages' time stamps): SOURCE_DATE_EPOCH if the caller
# set it, else the last commit's time, else (a source tree without git) the
# time of this project's top CMakeLists.txt.

# The commit that --version names: the one being built, whatever date the
# caller gives; "unknown" for a source tree without git.
find_package(Git QUIET)
set(OSTREL_GIT_COMMIT unknown)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE git_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_commit MATCHES "^[0-9a-f]+$")
        set(OSTREL_GIT_COMMIT ${git_commit})
    endif()
    # Configured again after every commit or checkout (git appends to HEAD's
    # log), so that the commit and the date follow the commit being built.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_dir AND EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(OSTREL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE OSTREL_SOURCE_DATE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT OSTREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt OSTREL_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()
if(NOT OSTREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH \"${OSTREL_SOURCE_DATE_EPOCH}\" is not a number of seconds")
endif()
# string(TIMESTAMP) reads it from the environment.
set(ENV{SOURCE_DATE_EPOCH} ${OSTREL_SOURCE_DATE_EPOCH})
string(TIMESTAMP OSTREL_SOURCE_DATE "%Y-%m-%d" UTC)

# The version and the commit for the programs' --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_version.h.in
               ${PROJECT_BINARY_DIR}/generated/build_version.h @ONLY)

# No folder of this build in what it makes (debug information, file names in
# messages): the source tree is ".", the build tree "build". The build tree
# comes second, as GCC tries the last mapping first and the build tree may
# lie inside the source tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
