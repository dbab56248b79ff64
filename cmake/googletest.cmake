# GoogleTest: the system's build natively; built from Debian's sources for a
# cross build, whose target has no packaged build of it.
if(CMAKE_CROSSCOMPILING)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # defines GTest::gtest(_main)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
