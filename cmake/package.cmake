# `make package` (CPack). On Linux: Debian packages split by install component,
#   libpc-side-mirevo-library0     runtime: the .so.0 in the multiarch folder, the udev rule
#   libpc-side-mirevo-library-dev  dev: headers, .so, pkg-config file, CMake package
#   mirevo-sim                     sim: the simulator, its worlds with their README, man page
# each with dependencies from dpkg-shlibdeps, stripped binaries and their debug
# symbols in -dbgsym packages. On Windows (the mingw preset) a zip, see
# cmake/package-windows.cmake. Configure with CMAKE_INSTALL_PREFIX=/usr (the
# package preset does) so that the library lands in the multiarch folder.
set(CPACK_PACKAGE_NAME pc-side-mirevo-library)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the libpc-side-mirevo-library developers")
set(CPACK_PACKAGE_CONTACT "libpc-side-mirevo-library developers <developers@mirevo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a swarm of mirevo robots through the USB radio dongle")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/package-windows.cmake)
  include(CPack)
  return()
endif()

set(MIREVO_RUNTIME_PACKAGE libpc-side-mirevo-library${PROJECT_VERSION_MAJOR})
set(MIREVO_DEV_PACKAGE libpc-side-mirevo-library-dev)
set(MIREVO_SIM_PACKAGE mirevo-sim)

# Each package carries the licence and the changelog where Debian looks for them.
set(MIREVO_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${MIREVO_CHANGELOG_GZ}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/debian/changelog > ${MIREVO_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(mirevo-changelog ALL DEPENDS ${MIREVO_CHANGELOG_GZ})
add_dependencies(pc-side-mirevo-library mirevo-changelog)  # every package has it, a build of the library too
set(MIREVO_DOC_FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${MIREVO_CHANGELOG_GZ})
set(MIREVO_COMPONENTS runtime dev)
if(TARGET mirevo-sim)
  list(APPEND MIREVO_COMPONENTS sim)
endif()
foreach(component IN LISTS MIREVO_COMPONENTS)
  string(TOUPPER ${component} upper)
  install(FILES ${MIREVO_DOC_FILES} OPTIONAL
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MIREVO_${upper}_PACKAGE} COMPONENT ${component})
  mirevo_say_if_not_built(${component} ${MIREVO_CHANGELOG_GZ}
                          "${CMAKE_INSTALL_DATAROOTDIR}/doc/${MIREVO_${upper}_PACKAGE}/changelog.gz")
endforeach()

set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-dbgsym.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${MIREVO_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${MIREVO_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Drive a swarm of mirevo robots through the USB radio dongle (library)
 The robot link library keeps the commands and sensor values of up to 100
 robots and exchanges them with the USB radio dongle every 4 ms on a
 background thread. This package holds the shared library and the udev rule
 that lets the logged-in user open the dongle.")
# The shlibs file and the ldconfig trigger for the library; postinst/postrm for the udev rule.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the runtime package has a library
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/debian/triggers ${PROJECT_SOURCE_DIR}/debian/postinst
    ${PROJECT_SOURCE_DIR}/debian/postrm)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${MIREVO_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${MIREVO_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Drive a swarm of mirevo robots through the USB radio dongle (development files)
 The C header mirevo.h (and mirevo-transport.h), the development link to the
 shared library, a pkg-config file (pc-side-mirevo-library) and a CMake
 package (find_package(mirevo), target mirevo::mirevo).")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME ${MIREVO_SIM_PACKAGE})
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION science)
# The launcher runs programs under the umockdev preload, which no binary links.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "umockdev")
set(CPACK_DEBIAN_SIM_PACKAGE_RECOMMENDS "${MIREVO_RUNTIME_PACKAGE}")
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "Simulated mirevo robots behind a virtual USB radio dongle
 mirevo-sim runs a program, unchanged, against a virtual dongle with simulated
 robots in a simulated world (Box2D), so that programs written for the robot
 link library can be tried without hardware. Ships world files with their
 schema and scales.")

include(CPack)
