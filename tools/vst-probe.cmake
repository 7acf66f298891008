# q4-vst-probe: the helper that tries plug-in libraries in a separate process, next to q4.
add_executable(q4-vst-probe ${CMAKE_CURRENT_SOURCE_DIR}/q4-vst-probe.cpp)
target_link_libraries(q4-vst-probe PRIVATE q4_lib)
set_target_properties(q4-vst-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${Q4_RUN_DIR})
# q4-vst-host: one VST plug-in instance served to the tracker in a process of its own.
add_executable(q4-vst-host ${CMAKE_CURRENT_SOURCE_DIR}/q4-vst-host.cpp)
target_link_libraries(q4-vst-host PRIVATE q4_lib)
set_target_properties(q4-vst-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${Q4_RUN_DIR})
# The tracker and the renderer start it for every VST plug-in.
if(TARGET q4)
  add_dependencies(q4 q4-vst-host)
endif()
