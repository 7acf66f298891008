# The tests of real windows run under a virtual X server, each registered once here.
find_program(Q4_XVFB_RUN xvfb-run)

# q4_xvfb_test(<target> [TRACKER] [TIMEOUT <seconds>]) registers test_<x> as <x>_xvfb (a name
# already ending in _xvfb stays as it is). TRACKER: the test starts the tracker itself, so it
# needs the program built and uses the shared start-up and driving code.
# SDL, the X libraries and D-Bus keep allocations for the life of the process, and windows,
# skins and key tables live until the program ends, as in the tracker: no leak report. Under
# the virtual server nothing may be skipped: a skip means the test ran nothing. xvfb-run -a
# picks its display number by looking for a free one, and two started at the same moment can
# pick the same: the real-window tests take turns.
function(q4_xvfb_test target)
  cmake_parse_arguments(X "TRACKER" "TIMEOUT" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  if(X_TRACKER)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_tracker.cpp)
    if(TARGET q4)
      add_dependencies(${target} q4)
    endif()
  endif()
  if(NOT Q4_XVFB_RUN)
    return()
  endif()
  string(REGEX REPLACE "^test_" "" name ${target})
  if(NOT name MATCHES "_xvfb$")
    set(name ${name}_xvfb)
  endif()
  add_test(NAME ${name}
           COMMAND ${Q4_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:${target}>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]" RESOURCE_LOCK virtual_x_server)
  if(X_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${X_TIMEOUT})
  endif()
endfunction()

# The real SDL window: the default skin drawn, a bound key, the pixels read back.
q4_xvfb_test(test_window_e2e)
# The main screen with a demo song in the real window, against its headless rendering.
q4_xvfb_test(test_screen_window)
# Menus and message boxes in real windows, driven through the X server.
q4_xvfb_test(test_platform_xvfb)
# A real plug-in editor on a native window.
q4_xvfb_test(test_vst_editor_e2e)
# The tracker itself, started with a demo song and driven through the X server.
q4_xvfb_test(test_app_xvfb TRACKER TIMEOUT 180)
# The Load and Save dialogs in the tracker's real window.
q4_xvfb_test(test_file_dialog_xvfb TRACKER TIMEOUT 180)
# A melody typed in the tracker's real window, seen in its pixels and heard in the sound
# SDL's disk driver received.
q4_xvfb_test(test_melody_xvfb TRACKER TIMEOUT 300)
# The sampler editor opened from the tracker's menu and used with the mouse, a WAV file added
# through its file dialog; the saved song holds the changes.
q4_xvfb_test(test_smp_editor_xvfb TRACKER TIMEOUT 240)
# The sample editor area in the real window: a range selected and a loop end dragged with the
# mouse, the loop type clicked; the saved song holds the loop.
q4_xvfb_test(test_sample_editor_xvfb TRACKER TIMEOUT 200)
# Dialogs of the tracker moved by their caption and driven with Alt and their letters.
q4_xvfb_test(test_dialog_xvfb TRACKER TIMEOUT 180)
# A musician's whole session in the tracker's real window: plug-in, instrument, notes, block,
# order list, automation, play, a cancelled save at the quit, Save, and the file read back.
q4_xvfb_test(test_session_xvfb TRACKER TIMEOUT 200)

# Recovery after the tracker was killed or told to end by a signal.
q4_xvfb_test(test_recover_xvfb TRACKER TIMEOUT 180)

# A VST plug-in whose editor crashes when it opens, in the tracker's real window: only its host
# process goes down.
q4_xvfb_test(test_vst_host_xvfb TRACKER TIMEOUT 120)
