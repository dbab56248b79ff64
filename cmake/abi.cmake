# The ABI guard (cmake/abi-guard.py): lib/abi records the shared library's
# exported functions with their types and the public headers' constants and
# enumerators. The abi-unchanged test fails on any difference and says what to
# do; a deliberate change regenerates the baselines in the same commit:
#   cmake --build --preset default --target abi-baseline
# and, where it breaks callers, bumps the major version (the SONAME).
# Natively only, where the library has its debug information.
set(MIREVO_ABI_DIR ${PROJECT_SOURCE_DIR}/lib/abi)
find_program(MIREVO_ABIDW abidw)
find_program(MIREVO_ABIDIFF abidiff)
find_program(MIREVO_GUARD_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT MIREVO_ABIDW OR NOT MIREVO_ABIDIFF OR NOT MIREVO_GUARD_PYTHON)
  mirevo_skipped_test(abi-unchanged "abigail-tools (abidw, abidiff)")
  mirevo_skipped_test(abi-guard-sees-constants "abigail-tools (abidw, abidiff)")
  return()
endif()
set(MIREVO_ABI_GUARD ${CMAKE_COMMAND} -E env ABIDW=${MIREVO_ABIDW} ABIDIFF=${MIREVO_ABIDIFF} CC=${CMAKE_C_COMPILER}
    ${MIREVO_GUARD_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/abi-guard.py)

add_custom_target(abi-baseline
  COMMAND ${MIREVO_ABI_GUARD} write ${MIREVO_ABI_DIR} $<TARGET_FILE:pc-side-mirevo-library>
          ${PROJECT_SOURCE_DIR}/lib/include ${PROJECT_SOURCE_DIR}
  DEPENDS pc-side-mirevo-library
  COMMENT "Writing the ABI baselines")

add_test(NAME abi-unchanged
         COMMAND ${MIREVO_ABI_GUARD} check ${MIREVO_ABI_DIR} $<TARGET_FILE:pc-side-mirevo-library>
                 ${PROJECT_SOURCE_DIR}/lib/include)
# The guard itself: a changed constant or enumerator fails it.
add_test(NAME abi-guard-sees-constants
         COMMAND ${PROJECT_SOURCE_DIR}/tests/abi-guard-test.sh $<TARGET_FILE:pc-side-mirevo-library>
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(abi-guard-sees-constants PROPERTIES
  ENVIRONMENT "ABIDW=${MIREVO_ABIDW};ABIDIFF=${MIREVO_ABIDIFF};CC=${CMAKE_C_COMPILER}")
