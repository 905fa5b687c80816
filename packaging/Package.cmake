# What `cmake --install` adds besides the programs and modules (each folder
# installs its own): README, the licence and the change log in the
# documentation folder. Then the Debian package: CPack packs every install()
# rule of the build, with its dependencies from what the binaries link
# (dpkg-shlibdeps).
#
#   cmake --build --preset native --target package   # build/native/package/ostrelstrata_VERSION_amd64.deb
if(NOT TARGET ostrel_frei0r)
    message(WARNING "No frei0r.h: the package will lack the frei0r filter (apt-get install frei0r-plugins-dev)")
endif()

set(OSTREL_MAINTAINER "The OstrelStrata developers <maintainers@ostrelstrata.example>")
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)

# The licence as Debian reads it, in copyright/1.0 form: the text indented by
# one space, blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDERS\"")
endif()
set(OSTREL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " OSTREL_LICENSE_TEXT " ${license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${packaging_dir}/copyright @ONLY)

# The change log, dated by the commit, compressed without name or time.
string(TIMESTAMP OSTREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${packaging_dir}/changelog @ONLY)
find_program(OSTREL_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT ${packaging_dir}/changelog.gz
    COMMAND ${OSTREL_GZIP} -9 -n -f -k ${packaging_dir}/changelog
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
add_custom_target(ostrel_changelog ALL DEPENDS ${packaging_dir}/changelog.gz)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
        DESTINATION ${OSTREL_INSTALL_DOCDIR})

# lintian's overrides, with the reason for each, in the package only: a
# script that cpack runs while it stages the package's files.
set(OSTREL_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides)
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallLintianOverrides.cmake.in
               ${packaging_dir}/InstallLintianOverrides.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${packaging_dir}/InstallLintianOverrides.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrelstrata)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The OstrelStrata developers")
set(CPACK_PACKAGE_CONTACT "${OSTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "effect that redraws images and video as fields of bars")
set(CPACK_PACKAGE_DESCRIPTION
    "OstrelStrata redraws a frame as a field of bars: the frame is cut into\n"
    "strips, each strip's middle line is split into runs of similar colour,\n"
    "and each run becomes a rectangle with a border.\n"
    "\n"
    "This package holds ostrel-render, which applies the effect to image\n"
    "files and sequences, ostrel-farm, which renders sequences on a Slurm\n"
    "cluster, and the effect as a frei0r filter for ffmpeg, MLT-based\n"
    "editors and GStreamer.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, melt, slurm-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# cpack runs apart from this configuration: it gets the commit's time too.
file(WRITE ${packaging_dir}/CPackProjectConfig.cmake
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
     "    set(ENV{SOURCE_DATE_EPOCH} ${OSTREL_SOURCE_DATE_EPOCH})\n"
     "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${packaging_dir}/CPackProjectConfig.cmake)
include(CPack)
