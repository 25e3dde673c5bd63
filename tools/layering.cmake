# The layering check of the product folders (run by the tests; also by hand: layering_check ROOT tools/layers.txt).
add_executable(layering_check ${CMAKE_CURRENT_LIST_DIR}/layering_check.cpp)
