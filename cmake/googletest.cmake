# GoogleTest: the system's build natively; built from Debian's sources for a
# cross build, whose target has no packaged build of it. Without it (a machine
# set up by `make demo` alone) the rest builds, and the tests are left out,
# unless they were asked for.
set(MIREVO_GTEST_FOUND TRUE)
if(CMAKE_CROSSCOMPILING AND NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  set(MIREVO_GTEST_FOUND FALSE)
  if(NOT MIREVO_TESTS_BY_DEFAULT)
    message(FATAL_ERROR "GoogleTest's sources not found in /usr/src/googletest (googletest package)")
  endif()
elseif(CMAKE_CROSSCOMPILING)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # defines GTest::gtest(_main)
  # Optimising GoogleTest takes most of a cross build's time and buys nothing.
  target_compile_options(gtest PRIVATE -O0 -g0)
  target_compile_options(gtest_main PRIVATE -O0 -g0)
elseif(MIREVO_TESTS_BY_DEFAULT)
  find_package(GTest)
  set(MIREVO_GTEST_FOUND ${GTest_FOUND})
else()
  find_package(GTest REQUIRED)  # asked for
endif()
if(MIREVO_GTEST_FOUND)
  include(GoogleTest)
else()
  message(WARNING "GoogleTest not found (`make` installs it): the tests are not built")
endif()
