# Every dependency is a Debian package (scripts/install-deps.sh); all look-ups live here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# libcurl, libzip and cpp-httplib are linked only by the on-demand library
# (src/ondemand/) and the tests: their dependencies would cost every command,
# even `--version`, its start-up time.
find_package(CURL REQUIRED)
# zlib (the ZIP writer's deflate) is linked statically: as one more shared
# library to load it cost a third of the start-up floor, for every command.
find_path(ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_library(ZLIB_STATIC_LIBRARY NAMES libz.a REQUIRED)
add_library(ZLIB::ZLIB INTERFACE IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ZLIB_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${ZLIB_STATIC_LIBRARY}")
# {fmt} compiled once into a static library of ours (cmake/fmt.cpp): Debian
# ships it compiled only as a shared library, another thing to load at
# start-up, and header-only mode compiled it again in every file that formats.
find_path(FMT_INCLUDE_DIR fmt/format.h REQUIRED)
add_library(quorva_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt.cpp)
target_include_directories(quorva_fmt SYSTEM PUBLIC "${FMT_INCLUDE_DIR}")
target_compile_features(quorva_fmt PUBLIC cxx_std_23)
add_library(fmt::fmt ALIAS quorva_fmt)
find_package(nlohmann_json 3 REQUIRED)
# RE2 is linked statically for the same reason; it needs nothing but the C++ runtime.
find_path(RE2_INCLUDE_DIR re2/re2.h REQUIRED)
find_library(RE2_STATIC_LIBRARY NAMES libre2.a REQUIRED)
add_library(PkgConfig::RE2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::RE2 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${RE2_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${RE2_STATIC_LIBRARY};Threads::Threads")
# libdeflate (whole-buffer gzip and CRC-32) is linked statically too: a few
# objects, and no further library for the program to load.
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_STATIC_LIBRARY NAMES libdeflate.a REQUIRED)
add_library(libdeflate::libdeflate INTERFACE IMPORTED)
set_target_properties(libdeflate::libdeflate PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${LIBDEFLATE_STATIC_LIBRARY}")
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
# The packaged library is compiled with these options; the header's class layouts depend on them.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(QUORVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
