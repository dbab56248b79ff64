# Writes the ABI baseline of the shared library (abigail-tools' abidw), with
# the source folder taken out of the paths, so that any clone writes the same file.
# usage: cmake -DABIDW=abidw -DLIBRARY=<.so> -DHEADERS=<include folder> -DSOURCE=<source folder>
#              -DOUT=<baseline> -P abi-baseline.cmake
execute_process(COMMAND ${ABIDW} --headers-dir ${HEADERS} --drop-private-types --no-show-locs
                        --no-corpus-path --no-comp-dir-path ${LIBRARY}
                OUTPUT_VARIABLE abi RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abidw failed on ${LIBRARY} (${rc})")
endif()
string(REPLACE "path='${SOURCE}/" "path='" abi "${abi}")
file(WRITE ${OUT} "${abi}")
message(STATUS "ABI baseline written to ${OUT}")
