// libcurl, loaded on first use.
//
// Linking libcurl pulls in some forty shared libraries whose loading and
// constructors cost more than everything else `quorva --version` does. These
// definitions stand in for libcurl's entry points, so the rest of the code
// calls libcurl as usual, and the library is only opened by the first command
// that talks to the network.

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace {

using AnyFn = void (*)(void);

struct CurlLib {
  void* handle = nullptr;
  const char* error = nullptr;
#define QUORVA_CURL_FN(name) decltype(&::name) name = nullptr;
#include "lazy/curl_functions.inc"
#undef QUORVA_CURL_FN
};

const CurlLib& lib() {
  static const CurlLib loaded = [] {
    CurlLib l;
    for (const char* soname : {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"}) {
      l.handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
      if (l.handle) break;
    }
    if (!l.handle) {
      l.error = dlerror();
      return l;
    }
#define QUORVA_CURL_FN(name) l.name = reinterpret_cast<decltype(&::name)>(dlsym(l.handle, #name));
#include "lazy/curl_functions.inc"
#undef QUORVA_CURL_FN
    return l;
  }();
  return loaded;
}

// Every caller of these treats a null handle as a failure, so an absent
// library surfaces as an ordinary transfer error rather than a crash.
template <class Fn>
Fn get(Fn CurlLib::*member) {
  return lib().*member;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  auto fn = get(&CurlLib::curl_global_init);
  return fn ? fn(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  if (auto fn = get(&CurlLib::curl_global_cleanup)) fn();
}

CURL* curl_easy_init(void) {
  auto fn = get(&CurlLib::curl_easy_init);
  return fn ? fn() : nullptr;
}

CURL* curl_easy_duphandle(CURL* h) {
  auto fn = get(&CurlLib::curl_easy_duphandle);
  return fn ? fn(h) : nullptr;
}

void curl_easy_reset(CURL* h) {
  if (auto fn = get(&CurlLib::curl_easy_reset)) fn(h);
}

void curl_easy_cleanup(CURL* h) {
  if (auto fn = get(&CurlLib::curl_easy_cleanup)) fn(h);
}

CURLcode curl_easy_perform(CURL* h) {
  auto fn = get(&CurlLib::curl_easy_perform);
  return fn ? fn(h) : CURLE_FAILED_INIT;
}

// The variadic setters take exactly one argument whose type follows from the
// option's number range, the same rule libcurl applies when it reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  auto fn = get(&CurlLib::curl_easy_setopt);
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = fn(h, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = fn(h, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = fn(h, option, va_arg(ap, AnyFn));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = fn(h, option, va_arg(ap, curl_off_t));
  } else {
    rc = fn(h, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

// Every info item is written through a pointer the caller passes.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  auto fn = get(&CurlLib::curl_easy_getinfo);
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = fn(h, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

const char* curl_easy_strerror(CURLcode code) {
  if (auto fn = get(&CurlLib::curl_easy_strerror)) return fn(code);
  const char* why = lib().error;
  return why ? why : "libcurl is not available";
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  auto fn = get(&CurlLib::curl_slist_append);
  return fn ? fn(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (auto fn = get(&CurlLib::curl_slist_free_all)) fn(list);
}

CURLSH* curl_share_init(void) {
  auto fn = get(&CurlLib::curl_share_init);
  return fn ? fn() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* sh, CURLSHoption option, ...) {
  auto fn = get(&CurlLib::curl_share_setopt);
  if (!fn) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = fn(sh, option, va_arg(ap, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      rc = fn(sh, option, va_arg(ap, AnyFn));
      break;
    default:
      rc = fn(sh, option, va_arg(ap, void*));
      break;
  }
  va_end(ap);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* sh) {
  auto fn = get(&CurlLib::curl_share_cleanup);
  return fn ? fn(sh) : CURLSHE_NOT_BUILT_IN;
}

const char* curl_share_strerror(CURLSHcode code) {
  auto fn = get(&CurlLib::curl_share_strerror);
  return fn ? fn(code) : "libcurl is not available";
}

curl_mime* curl_mime_init(CURL* h) {
  auto fn = get(&CurlLib::curl_mime_init);
  return fn ? fn(h) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
  if (auto fn = get(&CurlLib::curl_mime_free)) fn(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  auto fn = get(&CurlLib::curl_mime_addpart);
  return fn ? fn(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  auto fn = get(&CurlLib::curl_mime_name);
  return fn ? fn(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename) {
  auto fn = get(&CurlLib::curl_mime_filename);
  return fn ? fn(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* mimetype) {
  auto fn = get(&CurlLib::curl_mime_type);
  return fn ? fn(part, mimetype) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t datasize) {
  auto fn = get(&CurlLib::curl_mime_data);
  return fn ? fn(part, data, datasize) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
  auto fn = get(&CurlLib::curl_mime_filedata);
  return fn ? fn(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_headers(curl_mimepart* part, struct curl_slist* headers, int take_ownership) {
  auto fn = get(&CurlLib::curl_mime_headers);
  return fn ? fn(part, headers, take_ownership) : CURLE_FAILED_INIT;
}

char* curl_easy_escape(CURL* h, const char* string, int length) {
  auto fn = get(&CurlLib::curl_easy_escape);
  return fn ? fn(h, string, length) : nullptr;
}

char* curl_easy_unescape(CURL* h, const char* string, int length, int* outlength) {
  auto fn = get(&CurlLib::curl_easy_unescape);
  return fn ? fn(h, string, length, outlength) : nullptr;
}

void curl_free(void* p) {
  if (auto fn = get(&CurlLib::curl_free)) fn(p);
}

char* curl_version(void) {
  auto fn = get(&CurlLib::curl_version);
  return fn ? fn() : const_cast<char*>("libcurl (not loaded)");
}

}  // extern "C"
