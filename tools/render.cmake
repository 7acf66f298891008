# q4-render: offline rendering of a song to a WAV file, into the runtime folder. The sound
# side and the lean platform only: no SDL, SDL_ttf or fontconfig to load before any work.
add_executable(q4-render ${CMAKE_CURRENT_SOURCE_DIR}/q4-render.cpp ${CMAKE_CURRENT_SOURCE_DIR}/render_wav.cpp)
target_link_libraries(q4-render PRIVATE q4_sound q4_platform_lean q4_base)
set_target_properties(q4-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${Q4_RUN_DIR})
# The C++ runtime linked in: only the few parts it uses are paged in, not the whole shared
# library (about 0.9 MB of a 10 MB run). Plug-ins keep their own runtimes; nothing of C++ crosses
# the plug-in interface, which is C.
target_link_options(q4-render PRIVATE -static-libstdc++ -static-libgcc)
add_dependencies(q4-render q4-vst-host)
