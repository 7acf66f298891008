# The bundled default skin: q4-skingen draws it into <run>/skins at build time.
add_executable(q4-skingen ${CMAKE_CURRENT_LIST_DIR}/q4-skingen.cpp)
set(Q4_SKIN_DIR ${Q4_RUN_DIR}/skins)
add_custom_command(
  OUTPUT ${Q4_SKIN_DIR}/screen.sdl
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Q4_SKIN_DIR}
  COMMAND q4-skingen ${Q4_SKIN_DIR}
  DEPENDS q4-skingen
  COMMENT "Drawing the default skin into ${Q4_SKIN_DIR}"
  VERBATIM)
add_custom_target(q4_skin ALL DEPENDS ${Q4_SKIN_DIR}/screen.sdl)

# Preview: the skin drawn through the sprite toolkit on the headless backend, as a PNG.
add_executable(q4-skin-preview ${CMAKE_CURRENT_LIST_DIR}/q4-skin-preview.cpp ${CMAKE_CURRENT_LIST_DIR}/png_write.cpp)
target_link_libraries(q4-skin-preview PRIVATE q4_lib)
add_dependencies(q4-skin-preview q4_skin)

# The skin tests read the generated skin; tests are defined after the tools.
function(q4_skin_test_deps)
  foreach(t test_skin test_sprite test_screen test_window_e2e test_screen_window)
    if(TARGET ${t})
      add_dependencies(${t} q4_skin)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL q4_skin_test_deps)
