# Cross-building for Windows: libusb built once per build folder from Debian's
# source package, and programs run under wine.
if(NOT MIREVO_LIBUSB_PREFIX)
  message(FATAL_ERROR "MIREVO_LIBUSB_PREFIX must name the folder for the Windows build of libusb")
endif()
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/mingw-libusb.sh ${CMAKE_BINARY_DIR}/libusb-work ${MIREVO_LIBUSB_PREFIX}
                RESULT_VARIABLE libusb_result)
if(NOT libusb_result EQUAL 0)
  message(FATAL_ERROR "building libusb for Windows failed")
endif()
set(MIREVO_LIBUSB_DLL ${MIREVO_LIBUSB_PREFIX}/bin/libusb-1.0.dll)

# One wine prefix per build folder; tests share one server through the wine fixture.
set(MIREVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${MIREVO_WINEPREFIX})
find_program(MIREVO_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)

# Programs and the DLL side by side, where Windows looks for a program's DLLs first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Every test of the calling folder runs in the wine session (see the wine-session
# fixture in tests/) and fails on a crash report, whatever its exit status.
function(mirevo_wine_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine-session-start wine-session-stop)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine-session
                                             FAIL_REGULAR_EXPRESSION "wine: Unhandled")
  endif()
endfunction()
