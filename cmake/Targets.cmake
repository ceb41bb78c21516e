include(GoogleTest)

# What a sanitizer build links into each executable that may draw (see tests/sanitizers/KeepGlDriver.cpp).
if(NQ_SANITIZERS)
    find_file(NQ_GL_DRIVER swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri NO_DEFAULT_PATH)
    if(NQ_GL_DRIVER)
        add_library(keep_gl_driver OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizers/KeepGlDriver.cpp)
        target_compile_definitions(keep_gl_driver PRIVATE NQ_GL_DRIVER="${NQ_GL_DRIVER}")
        set(drawingObjects $<TARGET_OBJECTS:keep_gl_driver>)
    endif()
endif()

# What a sanitizer build links into every executable: the suppressions of tests/sanitizers (see
# tests/sanitizers/DefaultSuppressions.cpp.in).
if(NQ_SANITIZERS)
    set(suppressions ${PROJECT_SOURCE_DIR}/tests/sanitizers/leak.supp ${PROJECT_SOURCE_DIR}/tests/sanitizers/thread.supp)
    file(READ ${PROJECT_SOURCE_DIR}/tests/sanitizers/leak.supp NQ_LEAK_SUPPRESSIONS)
    file(READ ${PROJECT_SOURCE_DIR}/tests/sanitizers/thread.supp NQ_THREAD_SUPPRESSIONS)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${suppressions})
    configure_file(${PROJECT_SOURCE_DIR}/tests/sanitizers/DefaultSuppressions.cpp.in
                   ${PROJECT_BINARY_DIR}/DefaultSuppressions.cpp @ONLY)
    add_library(default_suppressions OBJECT ${PROJECT_BINARY_DIR}/DefaultSuppressions.cpp)
    set(sanitizerObjects $<TARGET_OBJECTS:default_suppressions>)
endif()

# What runs a program of the build during the build: in a sanitizer build, with the suppressions of the tests.
set(NQ_RUN_PROGRAM)
if(NQ_SANITIZERS)
    set(NQ_RUN_PROGRAM ${CMAKE_COMMAND} -E env
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/leak.supp
        TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/thread.supp)
endif()

# nq_add_library(<name> SOURCES <file>... [PUBLIC <library>...] [PRIVATE <library>...])
#
# The target of one folder of src/. Its users link every one of its objects, so that types, readers
# and resources that register themselves survive the linker.
function(nq_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE} INTERFACE $<TARGET_OBJECTS:${name}>)
endfunction()

# nq_add_program(<name> SOURCES <file>... LIBRARIES <library>...)
#
# An executable at the top of the build folder.
function(nq_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${arg_SOURCES} ${drawingObjects} ${sanitizerObjects})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()

# nq_add_test(<name> [DISPLAY] [HEAVY <filter>] SOURCES <file>... LIBRARIES <library>...)
#
# A GoogleTest executable whose cases carry the CTest label <name>. With DISPLAY, each case runs on
# a virtual X display of its own. The cases that the GoogleTest filter of HEAVY names take much of
# the machine's memory, and only a few of them run at once.
function(nq_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY" "HEAVY" "SOURCES;LIBRARIES")
    if(arg_DISPLAY)
        add_executable(${name} ${arg_SOURCES} ${drawingObjects} ${sanitizerObjects})
    else()
        add_executable(${name} ${arg_SOURCES} ${sanitizerObjects})
    endif()
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} test_support GTest::gmock_main)
    if(arg_DISPLAY)
        set(launcher ${PROJECT_SOURCE_DIR}/scripts/with-display.sh)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${launcher} TEST_LAUNCHER ${launcher})
    endif()
    if(arg_HEAVY)
        # Tests that take a large share of the machine's memory count as several processors each, so that however many
        # tests run at once, only a few of these do.
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-${arg_HEAVY}"
            PROPERTIES LABELS ${name})
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${arg_HEAVY}"
            PROPERTIES LABELS ${name} PROCESSORS 5)
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${name})
    endif()
endfunction()

# nq_embed_files(<target> <function> <file>...)
#
# Compiles the files into the target, which declares
# `std::span<const NQ::EmbeddedFile> <function>()` to reach them (see foundation/EmbeddedFile.h).
# The function's name includes its namespace.
function(nq_embed_files target function)
    string(MAKE_C_IDENTIFIER ${function} stem)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
    set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DFUNCTION=${function} -DOUTPUT=${output} "-DFILES=${ARGN}" -P ${script}
        DEPENDS ${script} ${ARGN}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Embedding the files of ${function}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
