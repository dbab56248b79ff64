# Tools that only tests use (tshark, doxygen, abigail-tools, pytest, dbus-daemon
# and its Python bindings, tmux, GNU parallel) come with `make test`. Without
# one, the build configures all the same, and each test that needs it is still
# there but skipped, saying what is missing.

# mirevo_skipped_test(NAME TOOL): NAME cannot run here; ctest counts it as
# skipped, and its output says why.
function(mirevo_skipped_test name tool)
  add_test(NAME ${name}
           COMMAND sh -c "echo \"skipped: $1 is not installed (make test installs it)\"; exit 77" skipped "${tool}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
