# Windows only: the DLL's own tables, the demos' imports, the link against a
# stand-in libusb; cross-built, also the wine session that every test runs in.
if(CMAKE_CROSSCOMPILING)
  set(wine_session ${PROJECT_SOURCE_DIR}/cmake/wine-session.sh)
  add_test(NAME wine-session-start COMMAND ${wine_session} start ${MIREVO_WINEPREFIX})
  add_test(NAME wine-session-stop COMMAND ${wine_session} stop ${MIREVO_WINEPREFIX})
  set_tests_properties(wine-session-start PROPERTIES FIXTURES_SETUP wine-session TIMEOUT 120)
  set_tests_properties(wine-session-stop PROPERTIES FIXTURES_CLEANUP wine-session)

  # The wrapper itself, with a program that crashes on request.
  add_executable(wine-probe tools/wine-probe.c)
  add_test(NAME wine-run-wrapper
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine-run-test.sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
                   ${MIREVO_WINEPREFIX} $<TARGET_FILE:wine-probe>)
  set_tests_properties(wine-run-wrapper PROPERTIES TIMEOUT 120)
else()
  find_program(MIREVO_OBJDUMP NAMES objdump REQUIRED)
  function(mirevo_wine_tests)
  endfunction()
endif()

# Checks one table that objdump prints for a program or DLL (see check-pe-tables.cmake).
function(mirevo_pe_table_test name file table expected)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${MIREVO_OBJDUMP} -DFILE=${file} -DTABLE=${table}
                   -DEXPECTED=${expected} ${ARGN} -P ${PROJECT_SOURCE_DIR}/tests/check-pe-tables.cmake)
endfunction()

set(dll $<TARGET_FILE:pc-side-mirevo-library>)
mirevo_pe_table_test(exported-symbols ${dll} exports ${CMAKE_CURRENT_SOURCE_DIR}/exported-symbols.txt)
mirevo_pe_table_test(dll-dependencies ${dll} dependencies ${CMAKE_CURRENT_SOURCE_DIR}/windows-dependencies.txt)
# The import library carries the same names, undecorated, for programs to link against.
add_test(NAME import-library-names
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_LINKER_FILE:pc-side-mirevo-library>
                 -DNM=${CMAKE_NM} -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/exported-symbols.txt
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check-import-library.cmake)

# The demos: what each imports from the library DLL, by name, and what it loads.
foreach(demo obstacle-avoidance obstacle-avoidance-4)
  mirevo_pe_table_test(${demo}-imports $<TARGET_FILE:${demo}> imports
                       ${CMAKE_CURRENT_SOURCE_DIR}/${demo}-imports.txt -DFROM=libpc-side-mirevo-library.dll)
  mirevo_pe_table_test(${demo}-dependencies $<TARGET_FILE:${demo}> dependencies
                       ${CMAKE_CURRENT_SOURCE_DIR}/windows-demo-dependencies.txt)
endforeach()

add_subdirectory(standin)

mirevo_wine_tests()
