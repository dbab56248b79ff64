# The ABI guard: lib/abi/libpc-side-mirevo-library.abi records the shared
# library's exported functions with their types. The abi-unchanged test fails
# on any difference (abidiff: 4 changed, 8 incompatible, 12 both). A deliberate
# change regenerates the baseline in the same commit:
#   cmake --build --preset default --target abi-baseline
# and, where it breaks callers, bumps the major version (the SONAME).
# Natively only, where the library has its debug information.
set(MIREVO_ABI_BASELINE ${PROJECT_SOURCE_DIR}/lib/abi/libpc-side-mirevo-library.abi)
find_program(MIREVO_ABIDW abidw)
find_program(MIREVO_ABIDIFF abidiff)
if(NOT MIREVO_ABIDW OR NOT MIREVO_ABIDIFF)
  mirevo_skipped_test(abi-unchanged "abigail-tools (abidw, abidiff)")
  return()
endif()

add_custom_target(abi-baseline
  COMMAND ${CMAKE_COMMAND} -DABIDW=${MIREVO_ABIDW} -DLIBRARY=$<TARGET_FILE:pc-side-mirevo-library>
          -DHEADERS=${PROJECT_SOURCE_DIR}/lib/include -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${MIREVO_ABI_BASELINE}
          -P ${CMAKE_CURRENT_LIST_DIR}/abi-baseline.cmake
  DEPENDS pc-side-mirevo-library
  COMMENT "Writing the ABI baseline")

add_test(NAME abi-unchanged
         COMMAND ${MIREVO_ABIDIFF} --headers-dir2 ${PROJECT_SOURCE_DIR}/lib/include --drop-private-types
                 ${MIREVO_ABI_BASELINE} $<TARGET_FILE:pc-side-mirevo-library>)
