# The Windows zip (mingw preset, `make package`): what a Windows user, or a
# Visual Studio project, needs side by side:
#   bin/       libpc-side-mirevo-library.dll (stripped, with a version resource),
#              libusb-1.0.dll, obstacle-avoidance.exe, obstacle-avoidance-4.exe
#   include/   mirevo.h, mirevo-transport.h
#   lib/       libpc-side-mirevo-library.dll.a (GNU import library),
#              libpc-side-mirevo-library.def and libpc-side-mirevo-library.lib
#              (MSVC import library made from the .def)
#   README.md, LICENSE, licenses/libusb-1.0/ (its LGPL licence and where its
#              source comes from), licenses/winpthreads/ (the notices of the
#              threads library that is linked into the DLL and the programs)
# and beside it ...-windows-x86_64-debug.zip: bin/*.debug, the debug data of
# the DLL and the programs, which name their .debug file (.gnu_debuglink) so
# that gdb finds it in the same folder.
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

# winpthreads comes into the binaries with -static (cmake/mingw-w64-x86_64.cmake):
# its notices are in the copyright file of the Debian package that holds it.
set(MIREVO_WINPTHREADS_LICENCE ${PROJECT_BINARY_DIR}/licenses/winpthreads)
execute_process(COMMAND dpkg -S /usr/${MIREVO_TRIPLET}/lib/libwinpthread.a
                OUTPUT_VARIABLE winpthreads_owner RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX REPLACE ":.*" "" winpthreads_owner "${winpthreads_owner}")
if(NOT rc EQUAL 0 OR NOT EXISTS /usr/share/doc/${winpthreads_owner}/copyright)
  message(FATAL_ERROR "The copyright file of the package that holds libwinpthread.a is not found")
endif()
execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${Version}" ${winpthreads_owner}
                OUTPUT_VARIABLE winpthreads_source COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${MIREVO_WINPTHREADS_LICENCE})
file(COPY_FILE /usr/share/doc/${winpthreads_owner}/copyright ${MIREVO_WINPTHREADS_LICENCE}/COPYRIGHT ONLY_IF_DIFFERENT)
file(WRITE ${MIREVO_WINPTHREADS_LICENCE}/README.txt
"The DLL and the programs in bin/ are linked statically with winpthreads, the
POSIX threads library of mingw-w64, from Debian's package ${winpthreads_owner}
(source package and version: ${winpthreads_source}). Its notices are the
paragraphs of COPYRIGHT for the files mingw-w64-libraries/winpthreads/*,
with the licence texts they name (Expat, BSD-3-clause, public domain).
")
install(DIRECTORY ${MIREVO_WINPTHREADS_LICENCE}/ DESTINATION licenses/winpthreads COMPONENT runtime)

# Debug data (make package runs this before cpack): each binary is given a
# link to its .debug file, which CPack's stripping of the zip's copies keeps;
# the .debug files go into the debug zip beside the zip.
set(MIREVO_DEBUG_ZIP ${CPACK_OUTPUT_FILE_PREFIX}/pc-side-mirevo-library-${PROJECT_VERSION}-windows-x86_64-debug.zip)
set(MIREVO_DEBUG_DIR ${PROJECT_BINARY_DIR}/debug-zip/bin)
file(MAKE_DIRECTORY ${MIREVO_DEBUG_DIR})
set(debug_commands)
set(debug_files)
set(MIREVO_ZIP_BINARIES pc-side-mirevo-library)
if(MIREVO_BUILD_DEMOS)
  list(APPEND MIREVO_ZIP_BINARIES obstacle-avoidance obstacle-avoidance-4)
endif()
foreach(target IN LISTS MIREVO_ZIP_BINARIES)
  list(APPEND debug_commands
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${MIREVO_DEBUG_DIR}/$<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_COMMAND} -E chdir ${MIREVO_DEBUG_DIR}
            ${CMAKE_OBJCOPY} --remove-section=.gnu_debuglink --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE:${target}>)
  list(APPEND debug_files bin/$<TARGET_FILE_NAME:${target}>.debug)
endforeach()
add_custom_target(windows-debug-zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CPACK_OUTPUT_FILE_PREFIX}
  ${debug_commands}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${MIREVO_DEBUG_ZIP}.partial --format=zip ${debug_files}
  COMMAND ${CMAKE_COMMAND} -E rename ${MIREVO_DEBUG_ZIP}.partial ${MIREVO_DEBUG_ZIP}
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debug-zip
  DEPENDS ${MIREVO_ZIP_BINARIES}
  COMMENT "The Windows binaries' debug data: ${MIREVO_DEBUG_ZIP}"
  VERBATIM)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME pc-side-mirevo-library-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)  # the DLL and programs carry no debug data in the zip
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
