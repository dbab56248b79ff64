# GoogleTest: the system's build natively; built from Debian's sources for a
# cross build, whose target has no packaged build of it.
if(CMAKE_CROSSCOMPILING)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # defines GTest::gtest(_main)
  # Optimising GoogleTest takes most of a cross build's time and buys nothing.
  target_compile_options(gtest PRIVATE -O0 -g0)
  target_compile_options(gtest_main PRIVATE -O0 -g0)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
