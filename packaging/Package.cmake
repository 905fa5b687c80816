# What `cmake --install` adds besides the programs and modules (each folder
# installs its own): README and docs/ with their pictures, the licence and the
# change log in the documentation folder. Then the Debian packages: CPack packs
# the install() rules of each part into a package of its own, with its
# dependencies from what its binaries link (dpkg-shlibdeps), so that the
# renderer needs no GIMP:
#
#   ostrelstrata               ostrel-render, ostrel-farm, the effect module (component renderer)
#   frei0r-ostrelstrata        the frei0r filter, Kdenlive's and Shotcut's descriptions (frei0r)
#   gegl-ostrelstrata          the GEGL operation (gegl)
#   gimp-ostrelstrata          the GIMP plug-in, which needs the operation (gimp)
#
#   cmake --build --preset native --target package   # build/native/package/*_VERSION_amd64.deb
#
# A part whose headers are missing is not built; the packages are then
# refused, naming the -dev package, rather than made without it.
set(OSTREL_PACKAGE_PARTS
    "renderer|ostrelstrata|ostrel_plugin|libopenimageio-dev"
    "frei0r|frei0r-ostrelstrata|ostrel_frei0r|frei0r-plugins-dev"
    "gegl|gegl-ostrelstrata|ostrel_gegl|libgegl-dev"
    "gimp|gimp-ostrelstrata|ostrel_gimp|libgimp2.0-dev")
set(OSTREL_MISSING_DEV_PACKAGES "")
foreach(part IN LISTS OSTREL_PACKAGE_PARTS)
    string(REPLACE "|" ";" fields "${part}")
    list(GET fields 2 target)
    list(GET fields 3 dev_package)
    if(NOT TARGET ${target})
        list(APPEND OSTREL_MISSING_DEV_PACKAGES ${dev_package})
    endif()
endforeach()
if(OSTREL_MISSING_DEV_PACKAGES)
    list(JOIN OSTREL_MISSING_DEV_PACKAGES " " missing)
    message(WARNING "Not every part can be built, so the Debian packages cannot be made: "
                    "apt-get install ${missing}, then configure again")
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
        DESTINATION ${OSTREL_INSTALL_DOCDIR} COMPONENT renderer)
# The pages of docs/ and the pictures they and README show, laid out as in the
# source tree, so that their links and pictures work where they are installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${OSTREL_INSTALL_DOCDIR}/docs
        COMPONENT renderer FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${OSTREL_INSTALL_DOCDIR}/examples
        COMPONENT renderer FILES_MATCHING PATTERN "*.png")

# What Debian wants in each package besides, which a plain install does not:
# the licence and the change log in each package's documentation folder
# (the renderer's is the one above), lintian's overrides with their reasons.
# Components of their own, left out of a plain `cmake --install` and of
# `--component gimp` and the like, packed with their part.
include(CPackComponent)
set(CPACK_COMPONENTS_ALL "")
foreach(part IN LISTS OSTREL_PACKAGE_PARTS)
    string(REPLACE "|" ";" fields "${part}")
    list(GET fields 0 component)
    list(GET fields 1 package)
    if(NOT component STREQUAL "renderer")
        install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
                COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
    endif()
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian/${package}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
    cpack_add_component_group(${component}_package)
    cpack_add_component(${component} GROUP ${component}_package)
    cpack_add_component(${component}_debian GROUP ${component}_package)
    list(APPEND CPACK_COMPONENTS_ALL ${component} ${component}_debian)
    string(TOUPPER "${component}_package" group)
    set(CPACK_DEBIAN_${group}_PACKAGE_NAME ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrelstrata)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The OstrelStrata developers")
set(CPACK_PACKAGE_CONTACT "${OSTREL_MAINTAINER}")
# Each package's own summary and description (the first line is the
# summary): no summary shared by all of them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(description_body
    "OstrelStrata redraws a frame as a field of bars: the frame is cut into\n"
    "strips, each strip's middle line is split into runs of similar colour,\n"
    "and each run becomes a rectangle with a border.\n"
    "\n")
string(REPLACE ";" "" description_body "${description_body}")
set(CPACK_DEBIAN_RENDERER_PACKAGE_DESCRIPTION
    "effect that redraws images as fields of bars\n${description_body}"
    "This package holds ostrel-render, which applies the effect to image\n"
    "files and sequences, and ostrel-farm, which renders sequences on a Slurm\n"
    "cluster.")
set(CPACK_DEBIAN_FREI0R_PACKAGE_DESCRIPTION
    "frei0r filter that redraws video as fields of bars\n${description_body}"
    "This package holds the effect as a frei0r filter for ffmpeg, MLT\n"
    "(melt, Kdenlive, Shotcut) and GStreamer, with the descriptions that show\n"
    "its controls in Kdenlive and Shotcut.")
set(CPACK_DEBIAN_GEGL_PACKAGE_DESCRIPTION
    "GEGL operation that redraws images as fields of bars\n${description_body}"
    "This package holds the effect as the GEGL operation ostrel:strata, for\n"
    "the gegl command line and GIMP's GEGL Operation tool.")
set(CPACK_DEBIAN_GIMP_PACKAGE_DESCRIPTION
    "GIMP plug-in that redraws images as fields of bars\n${description_body}"
    "This package holds the GIMP plug-in: Filters > Artistic > OstrelStrata\n"
    "and the procedure plug-in-ostrelstrata for scripts and batch mode.")
foreach(group RENDERER_PACKAGE FREI0R_PACKAGE GEGL_PACKAGE GIMP_PACKAGE)
    string(REPLACE ";" "" CPACK_DEBIAN_${group}_DESCRIPTION "${CPACK_DEBIAN_${group}_DESCRIPTION}")
endforeach()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_RENDERER_PACKAGE_PACKAGE_SUGGESTS "slurm-client")
set(CPACK_DEBIAN_FREI0R_PACKAGE_PACKAGE_SUGGESTS "ffmpeg, melt, kdenlive, shotcut")
set(CPACK_DEBIAN_GEGL_PACKAGE_PACKAGE_SUGGESTS "gegl, gimp")
# The plug-in applies the operation: the same version of it, and GIMP.
set(CPACK_DEBIAN_GIMP_PACKAGE_PACKAGE_DEPENDS "gegl-ostrelstrata (= ${PROJECT_VERSION}), gimp")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# cpack runs apart from this configuration: it gets the commit's time too.
# A part that was not built stops it, naming what to install.
file(WRITE ${packaging_dir}/CPackProjectConfig.cmake
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
     "    set(ENV{SOURCE_DATE_EPOCH} ${OSTREL_SOURCE_DATE_EPOCH})\n"
     "endif()\n")
if(OSTREL_MISSING_DEV_PACKAGES)
    file(APPEND ${packaging_dir}/CPackProjectConfig.cmake
         "message(FATAL_ERROR \"Not every part of OstrelStrata was built: apt-get install ${missing}, "
         "then configure again\")\n")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${packaging_dir}/CPackProjectConfig.cmake)
include(CPack)
