# The Windows zip (mingw preset, `make package`): what a Windows user, or a
# Visual Studio project, needs side by side:
#   bin/       libpc-side-mirevo-library.dll (stripped, with a version resource),
#              libusb-1.0.dll, obstacle-avoidance.exe, obstacle-avoidance-4.exe
#   include/   mirevo.h, mirevo-transport.h
#   lib/       libpc-side-mirevo-library.dll.a (GNU import library),
#              libpc-side-mirevo-library.def and libpc-side-mirevo-library.lib
#              (MSVC import library made from the .def)
#   README.md, LICENSE, licenses/libusb-1.0/ (its LGPL licence and where its source comes from)
set(MIREVO_DEF ${PROJECT_BINARY_DIR}/libpc-side-mirevo-library.def)
set(MIREVO_MSVC_LIB ${PROJECT_BINARY_DIR}/libpc-side-mirevo-library.lib)
find_program(MIREVO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
target_link_options(pc-side-mirevo-library PRIVATE -Wl,--output-def,${MIREVO_DEF})
add_custom_command(OUTPUT ${MIREVO_MSVC_LIB}
  COMMAND ${MIREVO_LLVM_DLLTOOL} -m i386:x86-64 -d ${MIREVO_DEF} -D $<TARGET_FILE_NAME:pc-side-mirevo-library>
          -l ${MIREVO_MSVC_LIB}
  DEPENDS pc-side-mirevo-library
  COMMENT "MSVC import library from the DLL's .def")
add_custom_target(msvc-import-library ALL DEPENDS ${MIREVO_MSVC_LIB})

install(FILES ${MIREVO_DEF} ${MIREVO_MSVC_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
if(MIREVO_LIBUSB_DLL)
  # libusb's DLL comes with its debug data: the zip has a stripped copy.
  set(MIREVO_LIBUSB_STRIPPED ${PROJECT_BINARY_DIR}/stripped/libusb-1.0.dll)
  add_custom_command(OUTPUT ${MIREVO_LIBUSB_STRIPPED}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/stripped
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${MIREVO_LIBUSB_STRIPPED} ${MIREVO_LIBUSB_DLL}
    DEPENDS ${MIREVO_LIBUSB_DLL})
  add_custom_target(libusb-stripped ALL DEPENDS ${MIREVO_LIBUSB_STRIPPED})
  install(FILES ${MIREVO_LIBUSB_STRIPPED} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(DIRECTORY ${MIREVO_LIBUSB_PREFIX}/share/doc/libusb-1.0/ DESTINATION licenses/libusb-1.0 COMPONENT runtime)
endif()
if(MIREVO_BUILD_DEMOS)
  install(TARGETS obstacle-avoidance obstacle-avoidance-4 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demos)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT runtime)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME pc-side-mirevo-library-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)  # the DLL and programs carry no debug data in the zip
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
