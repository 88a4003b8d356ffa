# vexa_add_gtest(NAME LABEL cpu|gpu|window [SHARED_DISPLAY] SOURCES ... LIBS ... [ENV NAME=VALUE])
# A GoogleTest executable whose tests are registered with ctest under one label, with the given
# environment. The GPU is a ctest resource of two slots (tests/ctest_resources.json): a GPU test takes
# both, since lavapipe spreads every dispatch over all cores and parallel GPU processes only slow each
# other down; a window test takes one, since part of its time goes to waiting for the viewer, Xvfb and
# GTK, and two at once finish the window label in about 85% of the time one at a time takes (normal
# build; 70% in the sanitizer build). A window test on the test run's own X display
# (SHARED_DISPLAY) also takes that display's lock; the others start an X server of their own.
function(vexa_add_gtest name)
    cmake_parse_arguments(ARG "SHARED_DISPLAY" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vexa_test_support GTest::gtest_main OpenMP::OpenMP_CXX
                                          vexa_warnings)
    target_precompile_headers(${name} REUSE_FROM vexa_test_pch)
    target_compile_options(${name} PRIVATE ${VEXA_TEST_COMPILE_OPTIONS})
    # Each property takes one value: gtest_discover_tests flattens lists, which would shift every
    # property after it.
    set(extra_properties)
    if(ARG_LABEL STREQUAL "gpu")
        set(extra_properties RESOURCE_GROUPS gpu:2)
    elseif(ARG_LABEL STREQUAL "window")
        set(extra_properties RESOURCE_GROUPS gpu:1)
        if(ARG_SHARED_DISPLAY)
            list(APPEND extra_properties RESOURCE_LOCK vexa_shared_display)
        endif()
    elseif(ARG_SHARED_DISPLAY)
        message(FATAL_ERROR "vexa_add_gtest(${name}): SHARED_DISPLAY is for window tests")
    endif()
    if(ARG_ENV)
        list(LENGTH ARG_ENV env_count)
        if(NOT env_count EQUAL 1)
            message(FATAL_ERROR "vexa_add_gtest(${name}): ENV takes one NAME=VALUE")
        endif()
        list(APPEND extra_properties ENVIRONMENT "${ARG_ENV}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS ${ARG_LABEL} ${extra_properties})
endfunction()
