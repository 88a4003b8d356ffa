# vexa_add_gtest(NAME LABEL cpu|gpu|window SOURCES ... LIBS ... [ENV NAME=VALUE])
# A GoogleTest executable whose tests are registered with ctest under one label, with the given
# environment. GPU tests take a shared resource lock: lavapipe spreads every dispatch over all cores,
# so parallel GPU processes only slow each other down.
function(vexa_add_gtest name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vexa_test_support GTest::gtest_main vexa_warnings)
    set(extra_properties)
    if(ARG_LABEL STREQUAL "gpu")
        set(extra_properties RESOURCE_LOCK vexa_gpu_device)
    elseif(ARG_LABEL STREQUAL "window")
        # window tests share the one X display and also drive the GPU: the GPU lock serialises them
        # too. (A list of two locks does not survive gtest_discover_tests, which flattens property
        # values, so it would also shift every property after it.)
        set(extra_properties RESOURCE_LOCK vexa_gpu_device)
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
