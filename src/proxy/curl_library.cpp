/*
 * Opens libcurl at run time and fills a table of its functions once per process, so that callers
 * get either a complete table or an exception; curl's own global_init is looked up but not called
 * here.
 */
#include "proxy/curl_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace tolvanic {
namespace {

// libcurl's soname, unchanged since 2006.
constexpr char kLibraryName[] = "libcurl.so.4";

// Function is deduced from the field, and the cast is unchecked: the field's declaration must
// match curl's real signature.
template <typename Function>
void take(void* library, Function*& target, const char* name) {
  target = reinterpret_cast<Function*>(::dlsym(library, name));
  if (target == nullptr) throw std::runtime_error(std::string(kLibraryName) + " has no " + name);
}

CurlLibrary load() {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps
  // curl's symbols from libraries loaded afterwards.
  void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);  // never closed: curl keeps global state
  if (library == nullptr) {
    const char* error = ::dlerror();
    throw std::runtime_error(std::string("libcurl could not be loaded: ") + (error ? error : kLibraryName));
  }
  // A new field needs its own take() line below, or it stays null.
  CurlLibrary curl{};
  take(library, curl.global_init, "curl_global_init");
  take(library, curl.easy_init, "curl_easy_init");
  take(library, curl.easy_setopt, "curl_easy_setopt");
  take(library, curl.easy_getinfo, "curl_easy_getinfo");
  take(library, curl.easy_perform, "curl_easy_perform");
  take(library, curl.easy_cleanup, "curl_easy_cleanup");
  take(library, curl.easy_strerror, "curl_easy_strerror");
  take(library, curl.slist_append, "curl_slist_append");
  take(library, curl.slist_free_all, "curl_slist_free_all");
  take(library, curl.url, "curl_url");
  take(library, curl.url_cleanup, "curl_url_cleanup");
  take(library, curl.url_set, "curl_url_set");
  take(library, curl.url_get, "curl_url_get");
  take(library, curl.free_text, "curl_free");
  return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // Threads that arrive during the first load wait for it and then share the same table.
  static const CurlLibrary library = load();  // a failed load throws and is tried again by the next call
  return library;
}

}  // namespace tolvanic
