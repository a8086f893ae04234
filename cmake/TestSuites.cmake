# One ctest entry per test suite of a test program, found after each link by asking the program
# for its list. A process per suite rather than per test: the sanitizers' start-up and leak check
# of each process cost more than most tests themselves.
set(QX_LIST_TEST_SUITES ${CMAKE_CURRENT_LIST_DIR}/ListTestSuites.cmake)

function(qx_add_test_suites target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
    set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D NAME=${target}
                -D OUTPUT=${listing} -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
                -D TIMEOUT=${ARG_TIMEOUT} -P ${QX_LIST_TEST_SUITES}
        BYPRODUCTS ${listing}
        VERBATIM)
    file(WRITE ${include_file}
        "if(EXISTS \"${listing}\")\n"
        "    include(\"${listing}\")\n"
        "else()\n"
        "    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
