# Shared build rules: warnings, sanitizers, one library per component, and one set-up for every
# test binary and fuzz target (see DEVELOPERS.md).

add_library(morvex_build_flags INTERFACE)
target_compile_options(morvex_build_flags INTERFACE -Wall -Wextra)
if(MORVEX_SANITIZE_ADDRESS)
  target_compile_options(morvex_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(morvex_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(MORVEX_SANITIZE_THREAD)
  target_compile_options(morvex_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  # GCC warns at every use of asio's fenced blocks, which TSan cannot model; asio's scheduler
  # also orders its handlers with mutexes, which it does see.
  target_compile_options(morvex_build_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  target_link_options(morvex_build_flags INTERFACE -fsanitize=thread)
endif()
if(MORVEX_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MORVEX_BUILD_FUZZERS needs clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Every library is instrumented for coverage; only the fuzz executables get libFuzzer's main.
  target_compile_options(morvex_build_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(morvex_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# Every test process runs in a private mount and network namespace with an empty view of the
# service's directories, so no test touches the host's files or sends traffic beyond loopback.
set(MORVEX_ISOLATE "${PROJECT_SOURCE_DIR}/scripts/isolate.sh")

# A library function is declared in a header or kept inside its file, where -Wunused-function
# (in -Wall) tells when nothing calls it.
function(morvex_warn_undeclared_functions target)
  target_compile_options(${target} PRIVATE $<IF:$<CXX_COMPILER_ID:GNU>,-Wmissing-declarations,-Wmissing-prototypes>)
endfunction()

# morvex_component(NAME name [DEPENDS public...] [PRIVATE_DEPENDS private...]
#                  [TEST_DEPENDS targets...] [TEST_COST seconds] [FRESH_VIEW_EACH_TEST])
# Builds morvex_<name> from src/**.cpp with include/ public. DEPENDS are what its public headers
# need and reach every user; PRIVATE_DEPENDS only its sources (and its tests) see, so their
# definitions and include directories stay inside. Then the test binary from tests/ and the fuzz
# targets from fuzz/, when those are enabled. TEST_COST is the test binary's COST (see
# morvex_add_test_binary).
function(morvex_component)
  cmake_parse_arguments(ARG "FRESH_VIEW_EACH_TEST" "NAME;TEST_COST" "DEPENDS;PRIVATE_DEPENDS;TEST_DEPENDS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${CMAKE_CURRENT_FUNCTION}: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(target morvex_${ARG_NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                         PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} morvex_build_flags PRIVATE ${ARG_PRIVATE_DEPENDS})
    morvex_warn_undeclared_functions(${target})
    morvex_use_precompiled_headers(${target})
    morvex_unity_build(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
  set(test_options)
  if(ARG_FRESH_VIEW_EACH_TEST)
    list(APPEND test_options FRESH_VIEW_EACH_TEST)
  endif()
  if(ARG_TEST_COST)
    list(APPEND test_options COST ${ARG_TEST_COST})
  endif()
  if(MORVEX_BUILD_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    morvex_add_test_binary(NAME ${ARG_NAME} DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests" ${test_options}
                           INCLUDE "${CMAKE_CURRENT_SOURCE_DIR}/src"
                           LINK ${target} ${ARG_PRIVATE_DEPENDS} ${ARG_TEST_DEPENDS})
  endif()
  morvex_add_fuzz_targets(DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/fuzz" INCLUDE "${CMAKE_CURRENT_SOURCE_DIR}/src"
                          LINK ${target} ${ARG_PRIVATE_DEPENDS})
endfunction()

# morvex_add_test_binary(NAME name DIRECTORY dir LINK targets... [INCLUDE dirs...]
#                        [FRESH_VIEW_EACH_TEST] [WRAPPER command...] [WITHOUT_SANITIZERS]
#                        [DEPENDS targets...] [COST seconds])
# Builds morvex_<name>_tests from dir/**.cpp (dir itself is on the include path) with the
# project's test main, and runs it as ONE CTest test named <name>: one process under
# scripts/isolate.sh --net, optionally through WRAPPER (e.g. umockdev-wrapper). With
# FRESH_VIEW_EACH_TEST every test starts with empty /etc/morvex and /var/log/morvex inside that
# process. WITHOUT_SANITIZERS leaves the binary out of sanitizer builds (for LD_PRELOAD wrappers).
# DEPENDS are built first (e.g. the service binary the tests start). COST, about the seconds the
# binary runs, lets `ctest -j` start the longest binaries first when it has no timings of its own
# yet (a fresh build tree), so they do not begin last and run alone.
function(morvex_add_test_binary)
  cmake_parse_arguments(ARG "FRESH_VIEW_EACH_TEST;WITHOUT_SANITIZERS" "NAME;DIRECTORY;COST"
                        "LINK;INCLUDE;WRAPPER;DEPENDS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${CMAKE_CURRENT_FUNCTION}: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_WITHOUT_SANITIZERS AND (MORVEX_SANITIZE_ADDRESS OR MORVEX_SANITIZE_THREAD))
    return()
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${ARG_DIRECTORY}/*.cpp")
  if(NOT test_sources)
    return()
  endif()
  set(target morvex_${ARG_NAME}_tests)
  set(main morvex_testing_main)
  if(ARG_FRESH_VIEW_EACH_TEST)
    set(main morvex_testing_main_fresh_view)
  endif()
  add_executable(${target} ${test_sources} $<TARGET_OBJECTS:${main}>)
  target_include_directories(${target} PRIVATE ${ARG_INCLUDE} "${ARG_DIRECTORY}")
  target_link_libraries(${target} PRIVATE ${ARG_LINK} morvex_testing GTest::gmock GTest::gtest morvex_build_flags)
  morvex_use_precompiled_headers(${target} TESTS)
  morvex_unity_build(${target})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND "${MORVEX_ISOLATE}" --net ${ARG_WRAPPER} $<TARGET_FILE:${target}>)
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 900 LABELS ${ARG_NAME}
    ENVIRONMENT "MORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};MORVEX_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_COST)
    set_tests_properties(${ARG_NAME} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# morvex_add_fuzz_targets(DIRECTORY dir LINK targets... [INCLUDE dirs...])
# With MORVEX_BUILD_FUZZERS, one libFuzzer executable fuzz_<name> per dir/<name>_fuzz.cpp, each
# linked with LINK, and a CTest test fuzz.<name> that runs it briefly under scripts/isolate.sh
# --net, from the seeds in dir/corpus/<name>/ when present. New inputs go to the build tree.
function(morvex_add_fuzz_targets)
  cmake_parse_arguments(ARG "" "DIRECTORY" "LINK;INCLUDE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${CMAKE_CURRENT_FUNCTION}: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT MORVEX_BUILD_FUZZERS)
    return()
  endif()
  file(GLOB fuzz_sources CONFIGURE_DEPENDS "${ARG_DIRECTORY}/*_fuzz.cpp")
  foreach(source ${fuzz_sources})
    get_filename_component(file_name "${source}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name "${file_name}")
    set(target fuzz_${name})
    add_executable(${target} "${source}")
    target_link_libraries(${target} PRIVATE ${ARG_LINK} morvex_build_flags)
    target_include_directories(${target} PRIVATE ${ARG_INCLUDE})
    if(MORVEX_PRECOMPILE_HEADERS)
      # Compiled like the libraries (fuzzer-no-link instruments alike), so the precompiled headers
      # fit; only the link adds libFuzzer's main.
      morvex_use_precompiled_headers(${target})
    else()
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    endif()
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set(corpus "${PROJECT_BINARY_DIR}/fuzz-corpus/${name}")
    set(artifacts "${PROJECT_BINARY_DIR}/fuzz-artifacts")
    file(MAKE_DIRECTORY "${corpus}" "${artifacts}")
    set(seeds)
    if(IS_DIRECTORY "${ARG_DIRECTORY}/corpus/${name}")
      set(seeds "${ARG_DIRECTORY}/corpus/${name}")
    endif()
    add_test(NAME fuzz.${name} COMMAND "${MORVEX_ISOLATE}" --net $<TARGET_FILE:${target}>
             -max_total_time=${MORVEX_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
             -artifact_prefix=${artifacts}/${name}- "${corpus}" ${seeds})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endforeach()
endfunction()
