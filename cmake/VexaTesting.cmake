# vexa_add_gtest(NAME LABEL cpu|gpu|window SOURCES ... LIBS ...)
# A GoogleTest executable whose tests are registered with ctest under one label.
function(vexa_add_gtest name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vexa_test_support GTest::gtest_main vexa_warnings)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS ${ARG_LABEL})
endfunction()
