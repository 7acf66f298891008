# The key bindings file goes into the runtime folder next to the program.
add_custom_command(
  OUTPUT ${Q4_RUN_DIR}/keyft2.cfg
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/data/keyft2.cfg ${Q4_RUN_DIR}/keyft2.cfg
  DEPENDS ${CMAKE_SOURCE_DIR}/data/keyft2.cfg
  COMMENT "Copying keyft2.cfg into the runtime folder"
  VERBATIM)
add_custom_target(q4_keyft2 ALL DEPENDS ${Q4_RUN_DIR}/keyft2.cfg)
