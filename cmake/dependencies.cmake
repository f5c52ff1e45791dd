# Every dependency is a Debian package (scripts/install-deps.sh); all look-ups live here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# The libraries linked in statically: `target` names the archive `archive`
# (found as <prefix>_STATIC_LIBRARY) with the folder of `header`, and links
# whatever else is listed after them.
function(quorva_import_static target prefix header archive)
  find_path(${prefix}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${prefix}_STATIC_LIBRARY NAMES ${archive} REQUIRED)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${${prefix}_STATIC_LIBRARY}")
  if(ARGN)
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
  endif()
endfunction()

# libcurl, libzip and cpp-httplib are linked only by the on-demand library
# (src/ondemand/) and the tests: their dependencies would cost every command,
# even `--version`, its start-up time.
find_package(CURL REQUIRED)
# zlib (the ZIP writer's deflate) is linked statically: as one more shared
# library to load it cost a third of the start-up floor, for every command.
quorva_import_static(ZLIB::ZLIB ZLIB zlib.h libz.a)
# The on-demand library (a target with QUORVA_SHARED_ZLIB) takes the shared one:
# libcurl loads it there anyway, and a private copy would only duplicate it.
find_library(ZLIB_SHARED_LIBRARY NAMES libz.so REQUIRED)
set_target_properties(ZLIB::ZLIB PROPERTIES INTERFACE_LINK_LIBRARIES
  "$<IF:$<BOOL:$<TARGET_PROPERTY:QUORVA_SHARED_ZLIB>>,${ZLIB_SHARED_LIBRARY},${ZLIB_STATIC_LIBRARY}>")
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
quorva_import_static(PkgConfig::RE2 RE2 re2/re2.h libre2.a Threads::Threads)
# libdeflate (whole-buffer gzip and CRC-32) is linked statically too: a few
# objects, and no further library for the program to load.
quorva_import_static(libdeflate::libdeflate LIBDEFLATE libdeflate.h libdeflate.a)
# nettle (SHA-256 of the sync record) statically as well, for the same reason.
quorva_import_static(nettle::nettle NETTLE nettle/sha2.h libnettle.a)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
# The packaged library is compiled with these options; the header's class layouts depend on them.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(QUORVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
