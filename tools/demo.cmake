# Demo content of the runtime folder: samples and two songs, made by q4-demogen with the
# program's own importers, modules and song writer.
add_executable(q4-demogen ${CMAKE_CURRENT_SOURCE_DIR}/q4-demogen.cpp)
target_link_libraries(q4-demogen PRIVATE q4_lib)
set(Q4_DEMO_FILES
  ${Q4_RUN_DIR}/songs/demo1.q4s ${Q4_RUN_DIR}/songs/demo2.q4s
  ${Q4_RUN_DIR}/samples/kick.wav ${Q4_RUN_DIR}/samples/snare.wav
  ${Q4_RUN_DIR}/samples/hihat.wav ${Q4_RUN_DIR}/samples/bass.xi)
add_custom_command(OUTPUT ${Q4_DEMO_FILES}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:q4-demogen> ${Q4_RUN_DIR} > q4-demogen.log
  DEPENDS q4-demogen echo synth q4-vst-probe
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  COMMENT "Making the demo samples and songs")
add_custom_target(q4_demo ALL DEPENDS ${Q4_DEMO_FILES})
