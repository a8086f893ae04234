# Writes the ctest entries of one test program: one per suite, each running that suite's tests.
# A program whose every test in the run skipped answers 77, which ctest shows as skipped.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listed RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME} could not list its tests (${status})")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(entries "")
foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with a dot, perhaps followed by a comment.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
        set(suite ${CMAKE_MATCH_1})
        string(APPEND entries
            "add_test(\"${NAME}:${suite}\" \"${PROGRAM}\" \"--gtest_filter=${suite}.*\")\n"
            "set_tests_properties(\"${NAME}:${suite}\" PROPERTIES WORKING_DIRECTORY \"${WORKING_DIRECTORY}\""
            " TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE 77)\n")
    endif()
endforeach()
file(WRITE ${OUTPUT}.new "${entries}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
