# The little C runtime that the Windows DLLs carry instead of linking one:
# the entry point, the heap, abort, atexit and the string functions that the
# exception runtime calls. Windows builds only.
add_library(ostrel_windows_runtime OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/dll_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/string_functions.cpp
)
# Without these GCC recognises each loop in the string functions and compiles
# it into a call to the very function it implements.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/string_functions.cpp PROPERTIES
    COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
