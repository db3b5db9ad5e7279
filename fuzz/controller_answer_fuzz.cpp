// An engine controller's HTTP answer as it came off the connection, whole. Read or not, never an exception; a status
// read is three digits, and the body is never longer than the answer.
#include "fuzz_check.h"
#include "proxy/loopback_http_get.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const auto response = parseHttpResponse(fuzz::bytes(data, size));
  if (response) {
    fuzz::check(response->status >= 0 && response->status <= 999, "a status is three digits");
    fuzz::check(response->body.size() <= size, "the body comes from the answer");
  }
  return 0;
}
