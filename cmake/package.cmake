# The Windows zip of `make package` (mingw preset, CPack): see
# cmake/package-windows.cmake. The Debian packages come from debian/
# (dpkg-buildpackage), the Python wheels from python/make-wheel.sh.
if(NOT WIN32)
  return()
endif()
set(CPACK_PACKAGE_NAME pc-side-mirevo-library)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the libpc-side-mirevo-library developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a swarm of mirevo robots through the USB radio dongle")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(${CMAKE_CURRENT_LIST_DIR}/package-windows.cmake)
include(CPack)
