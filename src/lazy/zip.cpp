// libzip, loaded on first use, for the same reason as libcurl (see curl.cpp):
// it brings libcrypto along, which costs every command its loading time,
// while only `theme init` reads ZIP archives.

#include <dlfcn.h>
#include <zip.h>

#include <initializer_list>

namespace {

// One member per name listed in zip_functions.inc, each typed from libzip's own declaration; a
// member left null means the library, or that one symbol, was not found.
struct ZipLib {
  void* handle = nullptr;
#define QUORVA_ZIP_FN(name) decltype(&::name) name = nullptr;
#include "lazy/zip_functions.inc"
#undef QUORVA_ZIP_FN
};

// Loads once, on the first call from any wrapper: the static is initialised a single time, trying
// each soname in turn and keeping the first that opens; RTLD_NOW resolves the library's symbols at
// once rather than on first call.
const ZipLib& lib() {
  static const ZipLib loaded = [] {
    ZipLib l;
    for (const char* soname : {"libzip.so.4", "libzip.so.5", "libzip.so"}) {
      l.handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
      if (l.handle) break;
    }
    // With no library every member stays null, so each wrapper below falls back.
    if (!l.handle) return l;
// dlsym yields null for a symbol the found version lacks, leaving only that member null.
#define QUORVA_ZIP_FN(name) l.name = reinterpret_cast<decltype(&::name)>(dlsym(l.handle, #name));
#include "lazy/zip_functions.inc"
#undef QUORVA_ZIP_FN
    return l;
  }();
  return loaded;
}

// What zip_error_strerror reports when the library is absent.
constexpr const char* kUnavailable = "libzip is not available";

// Marks the caller's error as failed with ZIP_ER_INTERNAL and no system error or message; a null
// error is accepted and left alone.
void setUnavailable(zip_error_t* error) {
  if (!error) return;
  error->zip_err = ZIP_ER_INTERNAL;
  error->sys_err = 0;
  error->str = nullptr;
}

}  // namespace

// Without the library every constructor fails and the error helpers still
// work on the caller's zip_error_t, so callers report a plain failure.
extern "C" {

void zip_error_init(zip_error_t* error) {
  if (auto fn = lib().zip_error_init) return fn(error);
  error->zip_err = ZIP_ER_OK;
  error->sys_err = 0;
  error->str = nullptr;
}

// Goes through the zip_error_init wrapper, so the reset uses the library's own version when only
// that symbol was found.
void zip_error_init_with_code(zip_error_t* error, int code) {
  if (auto fn = lib().zip_error_init_with_code) return fn(error, code);
  zip_error_init(error);
  error->zip_err = code;
}

// The fallback init stores no message, so there is nothing to release without the library.
void zip_error_fini(zip_error_t* error) {
  if (auto fn = lib().zip_error_fini) fn(error);
}

const char* zip_error_strerror(zip_error_t* error) {
  if (auto fn = lib().zip_error_strerror) return fn(error);
  return kUnavailable;
}

// Without the library this reads the code that setUnavailable or the fallback init left, e.g.
// ZIP_ER_INTERNAL after a failed open.
int zip_error_code_zip(const zip_error_t* error) {
  if (auto fn = lib().zip_error_code_zip) return fn(error);
  return error->zip_err;
}

zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t len, int freep, zip_error_t* error) {
  if (auto fn = lib().zip_source_buffer_create) return fn(data, len, freep, error);
  setUnavailable(error);
  return nullptr;
}

void zip_source_free(zip_source_t* source) {
  if (auto fn = lib().zip_source_free) fn(source);
}

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  if (auto fn = lib().zip_open_from_source) return fn(source, flags, error);
  setUnavailable(error);
  return nullptr;
}

// zip_open reports through a plain int rather than a zip_error_t, so only the code is set.
zip_t* zip_open(const char* path, int flags, int* errorp) {
  if (auto fn = lib().zip_open) return fn(path, flags, errorp);
  if (errorp) *errorp = ZIP_ER_INTERNAL;
  return nullptr;
}

// The functions below take objects only the library can have made.
int zip_close(zip_t* za) { return lib().zip_close(za); }
void zip_discard(zip_t* za) { lib().zip_discard(za); }
zip_error_t* zip_get_error(zip_t* za) { return lib().zip_get_error(za); }
const char* zip_strerror(zip_t* za) { return lib().zip_strerror(za); }
zip_int64_t zip_get_num_entries(zip_t* za, zip_flags_t flags) { return lib().zip_get_num_entries(za, flags); }
const char* zip_get_name(zip_t* za, zip_uint64_t index, zip_flags_t flags) {
  return lib().zip_get_name(za, index, flags);
}
int zip_file_get_external_attributes(zip_t* za, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* opsys,
                                     zip_uint32_t* attributes) {
  return lib().zip_file_get_external_attributes(za, index, flags, opsys, attributes);
}
void zip_stat_init(zip_stat_t* st) { lib().zip_stat_init(st); }
int zip_stat_index(zip_t* za, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) {
  return lib().zip_stat_index(za, index, flags, st);
}
zip_file_t* zip_fopen_index(zip_t* za, zip_uint64_t index, zip_flags_t flags) {
  return lib().zip_fopen_index(za, index, flags);
}
zip_int64_t zip_fread(zip_file_t* file, void* buf, zip_uint64_t n) { return lib().zip_fread(file, buf, n); }
int zip_fclose(zip_file_t* file) { return lib().zip_fclose(file); }
zip_error_t* zip_file_get_error(zip_file_t* file) { return lib().zip_file_get_error(file); }

}  // extern "C"
