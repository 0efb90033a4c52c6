# The fuzzing build (QP_FUZZ, clang only). Every object of the build gets the coverage
# instrumentation libFuzzer follows (-fsanitize=fuzzer-no-link) and AddressSanitizer and
# UndefinedBehaviorSanitizer; every executable links the sanitizer runtimes, which also define
# the coverage callbacks, so the program, the command-line tool and the tests link and run in
# this build as well. Only the harnesses link libFuzzer itself (its own main).
# Use a build folder of its own (scripts/fuzz uses build/fuzz).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QP_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang "
                      "-DCMAKE_CXX_COMPILER=clang++ in a build folder of its own")
endif()

# Kept as a variable for harness targets that add the flags themselves; they are already on.
set(QP_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                  -fno-sanitize-recover=undefined)
add_compile_options(${QP_FUZZ_FLAGS})
add_link_options(-fsanitize=address,undefined)

# qp_add_fuzzer(NAME SOURCES ... LIBS ... [SEEDS_SOURCES ... SEEDS_LIBS ...])
# Adds the harness NAME (which must end in _fuzzer: scripts/fuzz runs every such target) and,
# with SEEDS_SOURCES, the program NAME without "_fuzzer" plus "_seeds" that writes the starting
# corpus into the folder given as its only argument.
function(qp_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEEDS_SOURCES;SEEDS_LIBS" ${ARGN})
  if(NOT name MATCHES "_fuzzer$")
    message(FATAL_ERROR "fuzzing harness ${name}: the name must end in _fuzzer")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  if(ARG_SEEDS_SOURCES)
    string(REGEX REPLACE "_fuzzer$" "_seeds" seeds ${name})
    add_executable(${seeds} ${ARG_SEEDS_SOURCES})
    target_link_libraries(${seeds} PRIVATE ${ARG_SEEDS_LIBS})
    target_include_directories(${seeds} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
    set_target_properties(${seeds} PROPERTIES AUTOMOC OFF)
  endif()
endfunction()
