# LUMIVANE_SANITIZE builds every target, the engine included, with ASan and UBSan so that
# reports cover the whole process.
if(LUMIVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A host that is not instrumented itself (Python's interpreter) loads instrumented libraries only
# with the sanitizer runtimes preloaded: tests of such hosts are given LUMIVANE_SANITIZER_PRELOAD
# in LD_PRELOAD (LUMIVANE_PYTHON_HOST_ENVIRONMENT, cmake/testing.cmake).
if(LUMIVANE_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE ubsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(LUMIVANE_SANITIZER_PRELOAD "${asan_runtime}:${ubsan_runtime}")
endif()

# Sanitized code runs several times slower: every test's time limit is scaled by this factor,
# through lumivane_test_timeout. Python tests that time their own child processes scale those
# limits by it too (the shared test module's scaled(), given the factor by lumivane_python_tests).
if(LUMIVANE_SANITIZE)
  set(LUMIVANE_TEST_TIMEOUT_SCALE 5)
else()
  set(LUMIVANE_TEST_TIMEOUT_SCALE 1)
endif()

# lumivane_test_timeout(SECONDS TEST...): the time limit of TESTs, as measured in a plain build.
function(lumivane_test_timeout seconds)
  math(EXPR scaled "${seconds} * ${LUMIVANE_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${scaled})
endfunction()
