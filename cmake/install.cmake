# What `cmake --install` puts under the prefix: the shared library with its
# SONAME, the public header, a CMake package (find_package(mirevo CONFIG) gives
# mirevo::mirevo), a pkg-config file, the simulator with its worlds and the
# udev rule for the dongle.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MIREVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mirevo)
# The launcher looks for its worlds in ../share/pc-side-mirevo-library/worlds
# from its own folder (sim/launcher/default-world.cpp).
set(MIREVO_WORLDS_DIR ${CMAKE_INSTALL_DATADIR}/pc-side-mirevo-library/worlds)

# libpc-side-mirevo-library.so -> .so.0 (the SONAME) -> .so.0.1.0
set_target_properties(pc-side-mirevo-library PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME mirevo)
add_library(mirevo::mirevo ALIAS pc-side-mirevo-library)
if(NOT WIN32)
  target_link_options(pc-side-mirevo-library PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/c-interface.map)
  set_property(TARGET pc-side-mirevo-library APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/c-interface.map)
endif()
target_include_directories(pc-side-mirevo-library INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# A partial build (make demo builds the library, the simulator and one demo)
# installs what it made: what the build makes is installed OPTIONAL, and the
# install names each such file it did not find, rather than stop half-way.
function(mirevo_say_if_not_built component file shown_as)
  install(CODE "if(NOT EXISTS \"${file}\")
  message(STATUS \"Not built, so not installed: ${shown_as} (cmake --build on this build folder builds it)\")
endif()" COMPONENT ${component})
endfunction()

# Components, one per package: runtime (what a program needs to run), dev (what
# building one needs), sim (the simulator). See cmake/package.cmake.
install(TARGETS pc-side-mirevo-library EXPORT mirevo-targets OPTIONAL
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
mirevo_say_if_not_built(runtime $<TARGET_FILE:pc-side-mirevo-library> "the library $<TARGET_FILE_NAME:pc-side-mirevo-library>")
install(FILES ${PROJECT_SOURCE_DIR}/lib/include/mirevo.h ${PROJECT_SOURCE_DIR}/lib/include/mirevo-transport.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# libusb and the threads library are linked into the shared library itself, so
# a consumer needs nothing beyond the imported target.
install(EXPORT mirevo-targets NAMESPACE mirevo:: FILE mirevo-targets.cmake DESTINATION ${MIREVO_CMAKE_DIR}
        COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mirevo-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/mirevo-config.cmake INSTALL_DESTINATION ${MIREVO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mirevo-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirevo-config.cmake ${CMAKE_CURRENT_BINARY_DIR}/mirevo-config-version.cmake
  DESTINATION ${MIREVO_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so the installed
# tree may be moved or installed with `cmake --install --prefix` anywhere.
# libusb and the threads library are inside the shared library and the header
# needs neither, so the file names no other package: `--cflags` works where
# libusb's development files are absent.
set(MIREVO_PC_FOLDER ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(MIREVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /prefix/${MIREVO_PC_FOLDER} /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(MIREVO_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MIREVO_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MIREVO_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/pc-side-mirevo-library.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/pc-side-mirevo-library.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pc-side-mirevo-library.pc DESTINATION ${MIREVO_PC_FOLDER} COMPONENT dev)

# The simulator and its world files (whatever sim/worlds holds), where it is built.
if(TARGET mirevo-sim)
  install(TARGETS mirevo-sim OPTIONAL RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  mirevo_say_if_not_built(sim $<TARGET_FILE:mirevo-sim> "the simulator ${CMAKE_INSTALL_BINDIR}/mirevo-sim")
  # The simulated clock's shim, where the launcher looks for it (sim/clock/simulated-clock.cpp).
  install(TARGETS mirevo-sim-clock OPTIONAL LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/pc-side-mirevo-library
          COMPONENT sim)
  mirevo_say_if_not_built(sim $<TARGET_FILE:mirevo-sim-clock> "the simulated clock $<TARGET_FILE_NAME:mirevo-sim-clock>")
  # The schema and the scales (speed unit, proximity against distance, odometry frame) go with the worlds.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/worlds/ DESTINATION ${MIREVO_WORLDS_DIR} OPTIONAL COMPONENT sim
    FILES_MATCHING PATTERN "*.json" PATTERN "README.md")
  # Man pages are installed compressed, as Debian ships them.
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/mirevo-sim.1.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/sim/mirevo-sim.1 > ${CMAKE_CURRENT_BINARY_DIR}/mirevo-sim.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/sim/mirevo-sim.1 VERBATIM)
  add_custom_target(mirevo-sim-man ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/mirevo-sim.1.gz)
  add_dependencies(mirevo-sim mirevo-sim-man)  # a build of the simulator alone has its man page
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirevo-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL
          COMPONENT sim)
  mirevo_say_if_not_built(sim ${CMAKE_CURRENT_BINARY_DIR}/mirevo-sim.1.gz
                          "the man page ${CMAKE_INSTALL_MANDIR}/man1/mirevo-sim.1.gz")
  # The live page's static files (sim/web/live-page.cpp looks for them here).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/web/page/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pc-side-mirevo-library/web
    COMPONENT sim)
endif()

# The Wireshark dissector for the dongle's packets, and the tool that turns a
# trace into CSV files (it finds the dissector from bin/ in ../share/...).
install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/mirevo.lua
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pc-side-mirevo-library/wireshark)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/wireshark/mirevo-trace-csv DESTINATION ${CMAKE_INSTALL_BINDIR})

# USB access to the dongle for the logged-in user. Rules live in lib/udev/rules.d
# under the prefix whatever the library folder is called.
if(UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/udev/70-mirevo-dongle.rules DESTINATION lib/udev/rules.d COMPONENT runtime)
endif()
