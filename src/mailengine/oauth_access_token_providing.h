#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "domain/mail_account.h"

namespace tolvanic {

// Supplies the bearer token an account sends with XOAUTH2, valid for longer than the provider's leeway.
class OAuthAccessTokenProviding {
 public:
  virtual ~OAuthAccessTokenProviding() = default;
  virtual asio::awaitable<std::string> accessToken(MailAccount account) = 0;
};

}  // namespace tolvanic
