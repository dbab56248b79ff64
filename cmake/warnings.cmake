# The project's own warnings, as interface targets that each of its targets
# links PRIVATE (folders that hold only our targets link them for all with
# link_libraries), so that third-party code built with ours (GoogleTest's, in a
# cross build) keeps its own flags.
#   mirevo_warnings          every target of ours
#   mirevo_library_warnings  the library's own code, which also converts no
#                            value to a narrower or other-signed type unasked
# MIREVO_WERROR turns them into errors (CI sets it; a user's compiler may know
# warnings ours does not).
option(MIREVO_WERROR "Treat the project's compiler warnings as errors" OFF)

add_library(mirevo_warnings INTERFACE)
target_compile_options(mirevo_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic -Wshadow $<$<BOOL:${MIREVO_WERROR}>:-Werror>>)
add_library(mirevo_library_warnings INTERFACE)
target_compile_options(mirevo_library_warnings INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Wconversion>)
target_link_libraries(mirevo_library_warnings INTERFACE mirevo_warnings)
