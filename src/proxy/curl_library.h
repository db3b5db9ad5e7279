#pragma once
// libcurl, opened on first use rather than linked: most starts make no HTTP request, and the library brings a dozen
// shared objects of its own (LDAP, RTMP, SSH, GnuTLS, ...) for the loader to map and relocate before main() runs.
// Any thread; a call that cannot load it throws std::runtime_error, and the next call tries again.

#include <curl/curl.h>

namespace tolvanic {

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  // Called with curl's own arguments, as curl_easy_setopt and curl_easy_getinfo are.
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  CURLcode (*easy_perform)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU* handle);
  CURLUcode (*url_set)(CURLU* handle, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* handle, CURLUPart part, char** content, unsigned int flags);
  void (*free_text)(void* text);  // curl_free
};

const CurlLibrary& curlLibrary();

}  // namespace tolvanic
