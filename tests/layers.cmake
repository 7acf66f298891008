# The layer check: the sound side includes no interface header, nothing outside src/platform
# includes SDL or an OS window header. The second test plants violations in a scratch tree
# and expects the check to refuse each one, so a check that passes everything is seen.
if(NOT Q4_TSAN_ONLY)
  # The build itself keeps the layers apart too: each is linked whole with only what is below.
  add_executable(q4_platform_alone ${CMAKE_CURRENT_SOURCE_DIR}/layers_alone.cpp)
  target_link_libraries(q4_platform_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,q4_platform>" q4_base)
  add_executable(q4_sound_alone ${CMAKE_CURRENT_SOURCE_DIR}/layers_alone.cpp)
  target_link_libraries(q4_sound_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,q4_sound>" q4_platform q4_base)
  # Inside each side too: the plugins with what is below them (not the player, the editor,
  # the sampler or the VST wrapper above them), and the screen without the application.
  q4_sources(q4_below_player audio song dsp plugins)
  add_library(q4_plugins_layer STATIC EXCLUDE_FROM_ALL ${q4_below_player})
  target_include_directories(q4_plugins_layer PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(q4_plugins_layer PUBLIC q4_platform)
  add_executable(q4_plugins_alone ${CMAKE_CURRENT_SOURCE_DIR}/layers_alone.cpp)
  target_link_libraries(q4_plugins_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,q4_plugins_layer>" q4_platform q4_base)
  q4_sources(q4_below_app skin keyboard resources shell screen)
  add_library(q4_screen_layer STATIC EXCLUDE_FROM_ALL ${q4_below_app})
  target_include_directories(q4_screen_layer PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(q4_screen_layer PUBLIC q4_sound)
  add_executable(q4_screen_alone ${CMAKE_CURRENT_SOURCE_DIR}/layers_alone.cpp)
  target_link_libraries(q4_screen_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,q4_screen_layer>" q4_sound q4_platform q4_base)
  add_test(NAME layers COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check-layers.sh ${CMAKE_SOURCE_DIR})
  add_test(NAME layers_refuse_planted_violations
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layers-plant.sh ${CMAKE_SOURCE_DIR}/tools/check-layers.sh
                   ${CMAKE_CURRENT_BINARY_DIR}/layers-plant)
endif()
