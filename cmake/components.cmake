# Shared build rules: warnings, sanitizers, and one library plus one test binary per component.

add_library(morvex_build_flags INTERFACE)
target_compile_options(morvex_build_flags INTERFACE -Wall -Wextra)
if(MORVEX_SANITIZE_ADDRESS)
  target_compile_options(morvex_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(morvex_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(MORVEX_SANITIZE_THREAD)
  target_compile_options(morvex_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(morvex_build_flags INTERFACE -fsanitize=thread)
endif()

# Every test process runs in a private mount and network namespace with an empty view of the
# service's directories, so no test touches the host's files or sends traffic beyond loopback.
set(MORVEX_ISOLATE "${PROJECT_SOURCE_DIR}/scripts/isolate.sh")

# morvex_component(NAME name [ISOLATE_EACH_TEST] [DEPENDS targets...] [TEST_DEPENDS targets...])
# Builds morvex_<name> from <dir>/src/**.cpp with <dir>/include public, and morvex_<name>_tests
# from <dir>/tests/**_test.cpp (plus any other .cpp there) when tests are enabled.
# The tests run in a few shards of one process each; ISOLATE_EACH_TEST gives every test a process
# and a private view of its own, for tests that write the service's directories.
function(morvex_component)
  cmake_parse_arguments(ARG "ISOLATE_EACH_TEST" "NAME" "DEPENDS;TEST_DEPENDS" ${ARGN})
  set(target morvex_${ARG_NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                         PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} morvex_build_flags)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
  if(MORVEX_BUILD_TESTS)
    morvex_component_tests(${ARG_NAME} ${ARG_ISOLATE_EACH_TEST} ${ARG_TEST_DEPENDS})
  endif()
endfunction()

function(morvex_component_tests name isolate_each_test)
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT test_sources)
    return()
  endif()
  set(target morvex_${name}_tests)
  add_executable(${target} ${test_sources})
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src"
                                               "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE morvex_${name} morvex_testing ${ARGN}
                                          GTest::gmock GTest::gtest_main morvex_build_flags)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${MORVEX_ISOLATE};--net")
  set(environment "MORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};MORVEX_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(isolate_each_test)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT 300 LABELS ${name} ENVIRONMENT "${environment}")
    return()
  endif()
  # Starting an isolated process costs far more than most unit tests take: run them in shards.
  set(shards 8)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.shard_${shard} COMMAND ${target})
    set_tests_properties(${name}.shard_${shard} PROPERTIES TIMEOUT 600 LABELS ${name}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()
