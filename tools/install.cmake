# make install PREFIX=...: the programs in bin/, the runtime folder in share/q4/ (where an
# installed q4 and q4-render find it from any folder), the guide in share/doc/q4/, a desktop
# entry and its icon.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/q4.png
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:q4-docs> --icon ${CMAKE_BINARY_DIR}/q4.png
  DEPENDS q4-docs
  COMMENT "Drawing the program's icon")
add_custom_target(q4_icon ALL DEPENDS ${CMAKE_BINARY_DIR}/q4.png)


# The programs once every rule file has made its target (the plug-in helpers beside the tracker:
# it looks for them in its own folder).
function(q4_install_programs)
  foreach(t q4 q4-render q4-vst-probe q4-vst-host)
    if(TARGET ${t})
      install(TARGETS ${t} RUNTIME DESTINATION bin)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL q4_install_programs)
# The runtime folder as the build assembled it, without the programs (they are in bin/).
install(DIRECTORY ${Q4_RUN_DIR}/ DESTINATION share/q4 USE_SOURCE_PERMISSIONS
  PATTERN "q4" EXCLUDE PATTERN "q4-render" EXCLUDE PATTERN "q4-vst-probe" EXCLUDE PATTERN "q4-vst-host" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/guide.md DESTINATION share/doc/q4)
# the pictures, when make docs has drawn them
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/img DESTINATION share/doc/q4 OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/data/q4.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/q4.png DESTINATION share/icons/hicolor/32x32/apps)
