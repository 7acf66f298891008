# The real-window test also runs under a virtual X server.
find_program(Q4_XVFB_RUN xvfb-run)
if(Q4_XVFB_RUN AND TARGET test_window_e2e)
  add_test(NAME window_e2e_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_window_e2e>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
