#include "proxy/subscription_url.h"

#include <algorithm>
#include <memory>
#include <string>

#include "proxy/curl_library.h"

namespace tolvanic {

bool formsSubscriptionURL(std::string_view text) {
  if (text.empty()) return false;
  // libcurl reads the text only up to a NUL, and passes other control bytes on: both are refused here.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
      }))
    return false;
  const CurlLibrary& curl = curlLibrary();
  std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl.url(), curl.url_cleanup);
  if (!handle) return false;
  const std::string copy(text);
  return curl.url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

}  // namespace tolvanic
