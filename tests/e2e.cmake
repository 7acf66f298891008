# The real-window test also runs under a virtual X server.
find_program(Q4_XVFB_RUN xvfb-run)
if(Q4_XVFB_RUN AND TARGET test_window_e2e)
  add_test(NAME window_e2e_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_window_e2e>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # SDL, the X libraries and D-Bus keep allocations for the life of the process, and the
  # window, skin and key table here live until the program ends, as in the tracker.
  # Under the virtual server nothing may be skipped: a skip here means the test ran nothing.
  set_tests_properties(window_e2e_xvfb PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
