#include "proxy/subscription_url.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tolvanic {

bool formsSubscriptionURL(std::string_view text) {
  if (text.empty()) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return false;
  const std::string copy(text);
  return curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

}  // namespace tolvanic
