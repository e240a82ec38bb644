# Every dependency is a Debian package; scripts/setup.sh installs them.
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBMOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
if(MORVEX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MORVEX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Standalone asio, header-only; compiled once in common (see common/src/asio_impl.cpp).
add_library(morvex_asio INTERFACE)
target_compile_definitions(morvex_asio INTERFACE ASIO_STANDALONE ASIO_SEPARATE_COMPILATION ASIO_NO_DEPRECATED)
target_link_libraries(morvex_asio INTERFACE Threads::Threads)
