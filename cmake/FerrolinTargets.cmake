# One static library per subsystem folder, made of every source file in it.
# A folder that has no sources yet becomes an interface library, so dependants
# can name it from the start.
function(ferrolin_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(cpp ${sources})
    list(FILTER cpp INCLUDE REGEX "\\.cpp$")
    if(cpp)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ferrolin_juce ${ARG_DEPENDS})
        target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ferrolin_juce ${ARG_DEPENDS})
    endif()
endfunction()

# One test executable per subsystem: every source in tests/<folder>, plus the test kit.
function(ferrolin_add_test_suite folder)
    cmake_parse_arguments(ARG "" "TIMEOUT;SERIAL_TESTS" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set(target ${folder}_tests)
    add_executable(${target} ${sources} $<TARGET_OBJECTS:ferrolin_testkit>)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ferrolin_testkit_deps ${ARG_DEPENDS})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    set(test_env "FERROLIN_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};FERROLIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(ARG_SERIAL_TESTS)
        # Real-time runs (a sound server with its own clock) get the machine to
        # themselves: a separate CTest entry that never runs beside another.
        add_test(NAME ${target} COMMAND ${target} --gtest_color=no --gtest_filter=-${ARG_SERIAL_TESTS})
        add_test(NAME ${target}_realtime COMMAND ${target} --gtest_color=no --gtest_filter=${ARG_SERIAL_TESTS})
        set_tests_properties(${target}_realtime PROPERTIES TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL TRUE
            ENVIRONMENT "${test_env}")
    else()
        add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    endif()
    set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${test_env}")
endfunction()
