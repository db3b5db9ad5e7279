// The identity platform's JSON replies (device code, token, error) and the stored token set. Only DecodingError and
// MicrosoftOAuthError escape; every duration a reply states is bounded (polling at most every ten minutes, lifetimes
// from now to 90 days on), and a credential read writes back as JSON.
#include "common/json.h"
#include "fuzz_check.h"
#include "mailengine/microsoft_oauth_client.h"

#include <array>
#include <chrono>

namespace tolvanic {
namespace {

// Picks one of five readers by the first input byte and hands it the rest as a reply or a stored
// token set. The readers share one client whose clock stands still at this time, so lifetimes are
// measured from a known start and an input gives the same result on every run.
const Timestamp kNow = Timestamp::fromUnixSeconds(1'800'000'000);
// In seconds: 90 * 86,400 = 7,776,000.
constexpr double kLongestLifetime = 90.0 * 24 * 60 * 60;

const MicrosoftOAuthClient& client() {
  static const MicrosoftOAuthClient instance(
      nullptr, [] { return kNow; }, nullptr);
  return instance;
}

// Both ends count as bounded: an expiry equal to kNow gives 0 and passes.
bool livesBounded(Timestamp expiresAt) {
  const double lifetime = expiresAt.secondsSince(kNow);
  return lifetime >= 0 && lifetime <= kLongestLifetime;
}

// Compares the two tokens only; the expiry takes no part.
void checkWritesBack(const MicrosoftOAuthCredential& credential) {
  const auto again = MicrosoftOAuthCredential::fromJsonString(credential.jsonString());
  fuzz::check(again.accessToken == credential.accessToken && again.refreshToken == credential.refreshToken,
              "a credential writes back as JSON");
}

// Neither handler names PropertyViolation, so a check that fails inside read still reaches the
// fuzzer.
template <class Read>
void documentedErrorsOnly(Read read) {
  try {
    read();
  } catch (const DecodingError&) {
  } catch (const MicrosoftOAuthError&) {
  }
}

// The order matters: the first byte modulo 5 is the index, so 7 picks the third reader, and moving
// or adding one changes what saved inputs exercise.
constexpr std::array<fuzz::Reader, 5> readers = {
    [](std::string_view body) {
      documentedErrorsOnly([&] {
        const auto credential = client().makeCredential(body, std::nullopt);
        fuzz::check(livesBounded(credential.expiresAt), "a token's lifetime is bounded");
        checkWritesBack(credential);
      });
    },
    [](std::string_view body) {
      documentedErrorsOnly([&] {
        const auto credential = client().makeCredential(body, "carried");
        fuzz::check(!credential.refreshToken.empty(), "a credential has a refresh token");
      });
    },
    [](std::string_view body) {
      documentedErrorsOnly([&] {
        const auto authorization = client().makeDeviceAuthorization(body);
        fuzz::check(authorization.pollingInterval >= std::chrono::seconds(0) &&
                        authorization.pollingInterval <= std::chrono::minutes(10),
                    "the polling interval is bounded");
        fuzz::check(livesBounded(authorization.expiresAt), "a device code's lifetime is bounded");
      });
    },
    [](std::string_view body) { (void)MicrosoftOAuthClient::replyError(body); },
    [](std::string_view text) {
      // Stored text may fail with DecodingError alone, so a MicrosoftOAuthError from here would
      // end the run.
      try {
        checkWritesBack(MicrosoftOAuthCredential::fromJsonString(text));
      } catch (const DecodingError&) {
      }
    },
};

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvanic::fuzz::readWithPickedReader(tolvanic::readers, data, size);
  return 0;
}
