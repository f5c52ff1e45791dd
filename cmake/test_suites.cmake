# ctest runs each GoogleTest suite of a test executable as one process, not each
# test: a process of the sanitizer build spends some 0.3 s of processor time
# starting and ending (registering its globals, scanning for leaks), which over
# six hundred tests was more than the tests themselves took. The tests of a suite
# share a fixture and run in order in one process as GoogleTest runs them anywhere;
# a failure still names its test in the output.
#
#   quorva_add_suite_tests(<target> [EACH_TEST] [EXCLUDE <suite>...] [SUITES <suite>...]
#                          [LABELS <label>...] [COST <n>] [TIMEOUT <seconds>])
#
# After <target> links, lists its suites and adds a test named after each
# (SUITES: only these; EXCLUDE: all but these). Without COST a suite's cost is
# its number of tests, so the larger suites start first in a parallel run.
# EACH_TEST adds one test per test of the suites instead ("Suite.Test"), for
# suites whose tests each wait long enough that they should wait side by side.
function(quorva_add_suite_tests target)
  cmake_parse_arguments(S "EACH_TEST" "COST;TIMEOUT" "EXCLUDE;SUITES;LABELS" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 600)
  endif()
  string(MAKE_C_IDENTIFIER "${S_SUITES}${S_EXCLUDE}${S_LABELS}${S_EACH_TEST}" variant)
  string(MD5 variant "${variant}")
  string(SUBSTRING "${variant}" 0 8 variant)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${variant}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            "-DEXECUTABLE=$<TARGET_FILE:${target}>"
            "-DOUTPUT=${base}_tests.cmake"
            "-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            "-DSUITES=${S_SUITES}" "-DEXCLUDE=${S_EXCLUDE}" "-DLABELS=${S_LABELS}"
            "-DCOST=${S_COST}" "-DTIMEOUT=${S_TIMEOUT}" "-DEACH_TEST=${S_EACH_TEST}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/list_test_suites.cmake"
    BYPRODUCTS "${base}_tests.cmake"
    VERBATIM)
  # ctest reads this before the executable exists; the list appears with it.
  file(WRITE "${base}_include.cmake"
       "if(EXISTS \"${base}_tests.cmake\")\n"
       "  include(\"${base}_tests.cmake\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
