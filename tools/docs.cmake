# q4-docs: the guide's pictures and key table, drawn by the tracker on the headless backend
# (make docs runs it into docs/).
add_executable(q4-docs ${CMAKE_CURRENT_LIST_DIR}/q4-docs.cpp ${CMAKE_CURRENT_LIST_DIR}/png_write.cpp)
target_link_libraries(q4-docs PRIVATE q4_lib)
add_dependencies(q4-docs q4_skin q4_keyft2 q4_demo q4-vst-probe)
