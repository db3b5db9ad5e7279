# Every outside library comes from Debian's archive (scripts/setup installs them).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# The reader's markup helper filters its own system calls.
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
# Qt for the windows and the application; found here so every folder (benchmarks included) sees its targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network)
find_package(GTest REQUIRED)
include(GoogleTest)
# Tests read the font set their fontconfig file names (tests/fonts).
find_package(Fontconfig REQUIRED)
if(TOLVANIC_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Standalone Asio is header-only.
add_library(tolvanic_asio INTERFACE)
target_compile_definitions(tolvanic_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Asio 1.22 looks for clang's coroutines only in libc++'s experimental header; clang has the standard ones.
  target_compile_definitions(tolvanic_asio INTERFACE ASIO_HAS_CO_AWAIT ASIO_HAS_STD_COROUTINE)
endif()
target_link_libraries(tolvanic_asio INTERFACE Threads::Threads)
add_library(tolvanic_asio_ssl INTERFACE)
target_link_libraries(tolvanic_asio_ssl INTERFACE tolvanic_asio OpenSSL::SSL OpenSSL::Crypto)
