# ostrel_binding_module(TARGET OUTPUT_DIRECTORY dir EXPORTS symbol... SOURCES file...)
#
# A host binding's loadable module, ostrelstrata.so in `dir`: its own sources
# with the engine and the effect's definition built in and the host
# arithmetic linked, every symbol hidden but the host's entry points (the
# EXPORTS patterns), and no undefined symbol left for the host to find.
function(ostrel_binding_module target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_DIRECTORY" "EXPORTS;SOURCES")
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
    list(JOIN ARG_EXPORTS "; " global)
    file(GENERATE OUTPUT ${exports} CONTENT "{\n  global: ${global};\n  local: *;\n};\n")

    add_library(${target} MODULE
        ${ARG_SOURCES}
        $<TARGET_OBJECTS:ostrel_engine>
        $<TARGET_OBJECTS:ostrel_effect_definition>
    )
    target_link_libraries(${target} PRIVATE ostrel_host_arithmetic)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ostrelstrata
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${exports})
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${exports})
endfunction()
