# Precompiled headers: the heavy third-party headers that most translation units include are
# compiled once per build and reused by every library, test binary and fuzz target of it.
#
# Two headers are made, each by a small object library whose flags equal those of its users
# (morvex_build_flags and the definitions of the libraries below): morvex_pch for the libraries,
# the service and the fuzz targets, and morvex_pch_tests (the same plus GoogleTest) for the test
# binaries. Users only take them over (REUSE_FROM), so no target compiles one of its own.
#
# The headers are only force-included: every source still includes what it uses, which a build
# with -DMORVEX_PRECOMPILE_HEADERS=OFF checks. GCC checks a header's flags and definitions against
# each user (-Winvalid-pch turns a mismatch into a warning and the textual header is read
# instead); clang refuses a mismatch outright, so neither can go wrong silently.

# MORVEX_PRECOMPILE_HEADERS (the root CMakeLists.txt) switches them on.

# Only third-party headers that change no meaning by being visible: declarations and templates,
# no formatter or operator that a source could start using without including it.
set(morvex_pch_headers
  <nlohmann/json.hpp>
  <fmt/format.h>
  <asio/any_io_executor.hpp>
  <asio/io_context.hpp>
  <asio/post.hpp>
  <asio/steady_timer.hpp>
  <spdlog/logger.h>)
set(morvex_pch_test_headers ${morvex_pch_headers} <gtest/gtest.h> <gmock/gmock.h>)

if(MORVEX_PRECOMPILE_HEADERS)
  set(pch_source "${PROJECT_BINARY_DIR}/morvex_pch.cpp")
  file(CONFIGURE OUTPUT "${pch_source}" CONTENT "// The object that carries the precompiled headers.\n")
  add_library(morvex_pch OBJECT "${pch_source}")
  target_link_libraries(morvex_pch PRIVATE spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json morvex_asio
                                           morvex_build_flags)
  target_precompile_headers(morvex_pch PRIVATE ${morvex_pch_headers})
  # ccache can serve clang's precompiled headers only without their build time in them.
  target_compile_options(morvex_pch PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Xclang -fno-pch-timestamp>)
  if(MORVEX_BUILD_TESTS)
    add_library(morvex_pch_tests OBJECT "${pch_source}")
    target_link_libraries(morvex_pch_tests PRIVATE spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json morvex_asio
                                                   GTest::gmock GTest::gtest morvex_build_flags)
    target_precompile_headers(morvex_pch_tests PRIVATE ${morvex_pch_test_headers})
    target_compile_options(morvex_pch_tests PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Xclang -fno-pch-timestamp>)
  endif()
endif()

# morvex_use_precompiled_headers(target [TESTS])
# Lets target (which links morvex_common, so its definitions match) use the build's precompiled
# headers; TESTS for test binaries, which also get GoogleTest's.
function(morvex_use_precompiled_headers target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  if(NOT MORVEX_PRECOMPILE_HEADERS)
    return()
  endif()
  if(ARG_TESTS)
    target_precompile_headers(${target} REUSE_FROM morvex_pch_tests)
  else()
    target_precompile_headers(${target} REUSE_FROM morvex_pch)
  endif()
endfunction()
