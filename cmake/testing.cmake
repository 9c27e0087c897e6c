# What the tests of every part share. Test names follow <part>_<suite> (transcriber_,
# native_services_, pages_host_, updater_, desktop_platform, packaging_, tools_), so that
# `ctest -R <part>` selects one part; the tools_test_registry test checks every name.

# The shared Python test module (time limits, running programs, waiting, scratch folders).
set(LUMIVANE_TESTING_DIR "${PROJECT_SOURCE_DIR}/tools/testing")

# lumivane_python_tests(TEST...): what every Python test is given: the shared module on
# PYTHONPATH (after the folders its own ENVIRONMENT puts there), the time-out scale, whether
# the build is sanitized, and no bytecode written into the source tree.
function(lumivane_python_tests)
  if(LUMIVANE_SANITIZE)
    set(sanitized 1)
  else()
    set(sanitized 0)
  endif()
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "PYTHONPATH=path_list_append:${LUMIVANE_TESTING_DIR}"
    "PYTHONDONTWRITEBYTECODE=set:1"
    "LUMIVANE_TEST_TIMEOUT_SCALE=set:${LUMIVANE_TEST_TIMEOUT_SCALE}"
    "LUMIVANE_SANITIZE=set:${sanitized}")
endfunction()

# The environment of a test whose interpreter loads the built libraries into itself: it is not
# instrumented, so in a sanitizer build the sanitizer runtimes are preloaded, and leaks go
# unreported (the interpreter's own would be).
set(LUMIVANE_PYTHON_HOST_ENVIRONMENT "")
if(LUMIVANE_SANITIZE)
  set(LUMIVANE_PYTHON_HOST_ENVIRONMENT "LD_PRELOAD=${LUMIVANE_SANITIZER_PRELOAD}" ASAN_OPTIONS=detect_leaks=0)
endif()
