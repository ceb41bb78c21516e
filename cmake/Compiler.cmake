set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g1 -fno-omit-frame-pointer")

option(NQ_WARNINGS_AS_ERRORS "Stop the build at a compiler warning" ON)
set(CMAKE_COMPILE_WARNING_AS_ERROR ${NQ_WARNINGS_AS_ERRORS})
add_compile_options(-Wall -Wextra)

set(NQ_SANITIZERS "" CACHE STRING "Sanitizers to build with, separated by commas")
if(NQ_SANITIZERS)
    # Scripts may pass any whole number as a plain enumeration, so the range of those is not checked.
    # The instrumented code makes the compiler see uninitialised members in the standard library.
    add_compile_options(-fsanitize=${NQ_SANITIZERS} -fno-sanitize-recover=all -fno-sanitize=enum
                        $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
    add_link_options(-fsanitize=${NQ_SANITIZERS})
endif()

# Coverage-guided fuzzing with libFuzzer (clang only): every library records its coverage, and the targets under
# tests/fuzz link the fuzzer's driver.
option(NQ_FUZZ "Build the fuzz targets of tests/fuzz instead of the tests" OFF)
if(NQ_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "NQ_FUZZ needs clang (the fuzz preset chooses clang++-14)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

find_program(MOLD mold)
if(MOLD)
    # Each segment on pages of its own: this mold can start the read-only-after-relocation region a few bytes before
    # its segment, and where that puts its first page in a hole of the map, the loader refuses to start the program
    # ("cannot apply additional memory protection after relocation").
    add_link_options(-fuse-ld=mold -Wl,-z,separate-loadable-segments)
endif()
