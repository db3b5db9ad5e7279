#pragma once
// The mail providers the account form knows by their server settings, and the detection of a provider from an
// e-mail address. The table is built once, on first use, and never changes; every member is callable from any
// thread and has no side effects.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/mail_connection_security.h"

namespace tolvanic {

enum class MailProviderID {
  custom,
  microsoft,
  gmail,
  iCloud,
  yahoo,
  aol,
  qq,
  netease163,
  netease126,
  neteaseYeah,
  neteaseVIP163,
  neteaseVIP126,
  netease188,
  sinaCOM,
  sinaCN,
  sinaVIPCOM,
  sinaVIPCN,
  sohu,
  chinaMobile139,
  chinaTelecom189,
  zoho,
  zohoOrganization,
  fastmail,
  gmxCOM,
  gmxEurope,
  mailCOM,
  yandexGlobal,
  yandexRegional,
};

inline constexpr std::size_t mailProviderCount = 28;

// Every provider in declaration order.
const std::array<MailProviderID, mailProviderCount>& allMailProviderIDs();
// The raw value: the case name.
std::string_view rawValue(MailProviderID id);
// The localised label of the provider picker.
std::string displayName(MailProviderID id);

struct MailProviderPreset {
  MailProviderID id = MailProviderID::custom;
  std::unordered_set<std::string> domains;  // lower-case; may be empty
  std::string imapHost;
  int imapPort = 993;
  MailConnectionSecurity imapSecurity = MailConnectionSecurity::implicitTLS;
  std::string smtpHost;
  int smtpPort = 0;
  MailConnectionSecurity smtpSecurity = MailConnectionSecurity::implicitTLS;
  bool usesMicrosoftOAuth = false;

  // One preset for every provider but custom, in the order of MailProviderID.
  static const std::vector<MailProviderPreset>& all();
  // The trimmed, lower-cased part after the single "@"; none unless both sides are non-empty.
  static std::optional<std::string> emailDomain(std::string_view address);
  // The first preset listing the address's domain exactly.
  static const MailProviderPreset* matching(std::string_view address);
  // The row of a provider; null for custom.
  static const MailProviderPreset* preset(MailProviderID id);
};

}  // namespace tolvanic
