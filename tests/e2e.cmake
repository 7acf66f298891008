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

# The main screen with a demo song in the real window, against its headless rendering.
if(Q4_XVFB_RUN AND TARGET test_screen_window)
  add_test(NAME screen_window_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_screen_window>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(screen_window_xvfb PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# Menus and message boxes in real windows, driven through the X server.
if(Q4_XVFB_RUN AND TARGET test_platform_xvfb)
  add_test(NAME platform_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_platform_xvfb>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(platform_xvfb PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# The tracker itself, started with a demo song and driven through the X server.
if(TARGET test_app_xvfb AND TARGET q4)
  add_dependencies(test_app_xvfb q4)
endif()
if(Q4_XVFB_RUN AND TARGET test_app_xvfb)
  add_test(NAME app_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_app_xvfb>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(app_xvfb PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 180)
endif()

# A real plug-in editor on a native window, under the same virtual X server.
if(Q4_XVFB_RUN AND TARGET test_vst_editor_e2e)
  add_test(NAME vst_editor_e2e_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_vst_editor_e2e>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # The X, GL and SDL libraries keep allocations for the life of the process.
  set_tests_properties(vst_editor_e2e_xvfb PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# The Load and Save dialogs in the tracker's real window.
if(TARGET test_file_dialog_xvfb AND TARGET q4)
  add_dependencies(test_file_dialog_xvfb q4)
endif()
if(Q4_XVFB_RUN AND TARGET test_file_dialog_xvfb)
  add_test(NAME file_dialog_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_file_dialog_xvfb>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(file_dialog_xvfb PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 180)
endif()

# A melody typed in the tracker's real window, seen in its pixels and heard in the sound
# SDL's disk driver received.
if(TARGET test_melody_xvfb AND TARGET q4)
  add_dependencies(test_melody_xvfb q4)
endif()
if(Q4_XVFB_RUN AND TARGET test_melody_xvfb)
  add_test(NAME melody_xvfb
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:test_melody_xvfb>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(melody_xvfb PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 300)
endif()

# xvfb-run -a picks its display number by looking for a free one, and two started at the same
# moment can pick the same: the real-window tests take turns.
foreach(t window_e2e_xvfb screen_window_xvfb platform_xvfb vst_editor_e2e_xvfb app_xvfb file_dialog_xvfb melody_xvfb)
  if(TEST ${t})
    set_property(TEST ${t} APPEND PROPERTY RESOURCE_LOCK virtual_x_server)
  endif()
endforeach()
