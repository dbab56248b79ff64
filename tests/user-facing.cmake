# Tests of what a user meets first: the installed tree with a find_package and
# a pkg-config consumer, the library built alone as a packager would, the
# Debian packages that each make target installs, the version macros, the udev
# rule, the examples, the README's first program, and the Python module
# through the real library and a virtual dongle.

# Sanitizer builds: consumers are built with the same flags, and programs that
# are not built here (python3) get the sanitizer runtime preloaded.
set(consumer_flags "")
set(runtime_preload "")
set(runtime_options "")
if(MIREVO_SANITIZE)
  set(consumer_flags "-fsanitize=${MIREVO_SANITIZE}")
  if(MIREVO_SANITIZE MATCHES "address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE runtime_preload OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The interpreter's own allocations are not ours to report.
    set(runtime_options "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0")
  elseif(MIREVO_SANITIZE MATCHES "thread")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                    OUTPUT_VARIABLE runtime_preload OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

add_test(NAME version-macros
         COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE=${PROJECT_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check-version.cmake)

add_test(NAME udev-rule
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/udev-rule-test.sh ${PROJECT_SOURCE_DIR}/udev/70-mirevo-dongle.rules)

add_test(NAME install-test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install-test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                 ${CMAKE_C_COMPILER} "${consumer_flags}")
set_tests_properties(install-test PROPERTIES TIMEOUT 300 RESOURCE_LOCK install-prefix)

# A packager's build of the library alone, where only libusb is in view. It
# builds its own tree, the same in every build type: once, in the plain build.
if(NOT MIREVO_SANITIZE)
  add_test(NAME library-alone
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/library-alone-test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
  set_tests_properties(library-alone PROPERTIES TIMEOUT 300)
  # The guide's pictures are what the code draws now. The runs' pictures are
  # the same in every build type: checked once, in the plain build.
  add_test(NAME pictures-current
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/pictures-current-test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(pictures-current PROPERTIES TIMEOUT 120)
  # cmake --install of a tree built in part, as make demo leaves it.
  add_test(NAME partial-install
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/partial-install-test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
  set_tests_properties(partial-install PROPERTIES TIMEOUT 300)
  # What `make`, `make demo` and each cross stage install, on a machine with none of it.
  add_test(NAME front-door COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/front-door-test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(front-door PROPERTIES TIMEOUT 60)
  # A configure without the tools only tests use, and with what `make demo` installs alone.
  add_test(NAME optional-tools COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/optional-tools-test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(optional-tools PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()

add_test(NAME example-c COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/example-test.sh
         $<TARGET_FILE:mirevo-sim> $<TARGET_FILE:drive-robot>)
set_tests_properties(example-c PROPERTIES TIMEOUT 60)

# Python: the interpreter that has pytest (Debian's python3-pytest is for /usr/bin/python3).
set(MIREVO_PYTHON "" CACHE FILEPATH "Python interpreter with pytest for the Python tests")
if(NOT MIREVO_PYTHON)
  find_program(path_python python3)
  foreach(candidate /usr/bin/python3 ${path_python})
    execute_process(COMMAND ${candidate} -c "import pytest" RESULT_VARIABLE no_pytest OUTPUT_QUIET ERROR_QUIET)
    if(no_pytest EQUAL 0)
      set(MIREVO_PYTHON ${candidate} CACHE FILEPATH "Python interpreter with pytest for the Python tests" FORCE)
      break()
    endif()
  endforeach()
endif()

add_executable(dongle-recorder tools/dongle-recorder.cpp)
target_link_libraries(dongle-recorder PRIVATE virtual-dongle round-robin-responder)

if(MIREVO_PYTHON)
  set(python_environment
      MIREVO_LIBRARY=$<TARGET_FILE:pc-side-mirevo-library>
      PYTHONPATH=${PROJECT_SOURCE_DIR}/python
      PYTHONDONTWRITEBYTECODE=1
      ${runtime_options})
  set(python ${MIREVO_PYTHON})
  if(runtime_preload)
    set(python ${CMAKE_CURRENT_SOURCE_DIR}/with-runtime.sh ${runtime_preload} ${MIREVO_PYTHON})
  endif()
  add_test(NAME python-module
           COMMAND dongle-recorder --robots 11,12,13,14,15 --
                   ${python} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/python/tests)
  add_test(NAME example-python COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/example-test.sh
           $<TARGET_FILE:mirevo-sim> ${python} ${PROJECT_SOURCE_DIR}/examples/drive_robot.py)
  set_tests_properties(python-module example-python PROPERTIES ENVIRONMENT "${python_environment}" TIMEOUT 120)
  # mirevo.sim's sweeps through the real launcher, on a local pool and on a
  # dask.distributed cluster of 2 workers on 127.0.0.1 (pandas, python3-distributed).
  execute_process(COMMAND ${MIREVO_PYTHON} -c "import pandas, distributed" RESULT_VARIABLE no_dask
                  OUTPUT_QUIET ERROR_QUIET)
  if(no_dask EQUAL 0)
    add_test(NAME python-sim
             COMMAND ${python} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/python/sim-tests)
    set_tests_properties(python-sim PROPERTIES TIMEOUT 120 ENVIRONMENT
                         "${python_environment};MIREVO_SIM=$<TARGET_FILE:mirevo-sim>;MIREVO_TEST_STEADY_DRIVER=$<TARGET_FILE:steady-driver>")
    # The worked experiment of docs/python.md as it stands: a sweep of 15 runs of
    # the demo and its plot (about 8 s on two cores; with matplotlib).
    # Run in the default build, where the guide's commands and pictures come from.
    if(NOT MIREVO_SANITIZE)
      add_test(NAME loss-sweep-example
               COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/loss-sweep-example-test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
      set_tests_properties(loss-sweep-example PROPERTIES TIMEOUT 300 PROCESSORS 2)
    endif()
  else()
    mirevo_skipped_test(python-sim "python3-pandas or python3-distributed")
    mirevo_skipped_test(loss-sweep-example "python3-pandas or python3-distributed")
  endif()
  # The offline pip install needs venv (with ensurepip), setuptools and wheel.
  execute_process(COMMAND ${MIREVO_PYTHON} -c "import ensurepip, setuptools, wheel" RESULT_VARIABLE no_packaging
                  OUTPUT_QUIET ERROR_QUIET)
  if(no_packaging EQUAL 0)
    add_test(NAME python-package
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/python-package-test.sh ${MIREVO_PYTHON} ${PROJECT_SOURCE_DIR}/python
                     $<TARGET_FILE:pc-side-mirevo-library> "${runtime_preload}")
    set_tests_properties(python-package PROPERTIES TIMEOUT 120 ENVIRONMENT "${runtime_options}")
  else()
    mirevo_skipped_test(python-package "python3-venv, python3-setuptools or python3-wheel")
  endif()
else()
  foreach(name python-module python-sim loss-sweep-example python-package example-python)  # each runs the Python that has pytest
    mirevo_skipped_test(${name} "python3 with pytest (python3-pytest)")
  endforeach()
endif()

# The README's first program in C and in Python, cut out of their pages and run
# as a reader would, then every command the guide shows.
if(MIREVO_PYTHON)
  set(readme_python ${python})
else()
  set(readme_python "")
endif()
add_test(NAME readme-first-program
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/readme-test.sh ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE:mirevo-sim>
                 ${CMAKE_C_COMPILER} ${PROJECT_SOURCE_DIR}/lib/include $<TARGET_FILE:pc-side-mirevo-library>
                 "${consumer_flags}" ${readme_python})
set_tests_properties(readme-first-program PROPERTIES TIMEOUT 300)
if(MIREVO_PYTHON)
  set_tests_properties(readme-first-program PROPERTIES ENVIRONMENT "${python_environment}")
endif()
