# q4-vst-probe: the helper that tries plug-in libraries in a separate process, next to q4.
add_executable(q4-vst-probe ${CMAKE_CURRENT_SOURCE_DIR}/q4-vst-probe.cpp)
target_link_libraries(q4-vst-probe PRIVATE q4_lib)
set_target_properties(q4-vst-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${Q4_RUN_DIR})
