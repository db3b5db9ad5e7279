/*
 * Maps an email address or a chosen provider ID to ready-made IMAP and SMTP settings, and gives
 * each provider ID a raw name and a display label. One table, built on first use and kept for the
 * rest of the program, serves both lookups: an address is reduced to its lower-case domain and
 * searched for in the rows, while an ID is turned straight into a row index. The name arrays, the
 * table and the casts all rely on the numeric order of MailProviderID, with custom at zero and no
 * row of its own. A new provider must therefore go in at the same position everywhere.
 */
#include "ui/accounteditor/mail_provider_preset.h"

#include <algorithm>
#include <cctype>

#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

using Security = MailConnectionSecurity;

// Indexed by the numeric value of MailProviderID, so the order must follow the enum. Too many
// entries would not compile, but a missing one would leave an empty view at the end and shift the
// names after the gap.
constexpr std::array<std::string_view, mailProviderCount> rawValues{"custom",
                                                                    "microsoft",
                                                                    "gmail",
                                                                    "iCloud",
                                                                    "yahoo",
                                                                    "aol",
                                                                    "qq",
                                                                    "netease163",
                                                                    "netease126",
                                                                    "neteaseYeah",
                                                                    "neteaseVIP163",
                                                                    "neteaseVIP126",
                                                                    "netease188",
                                                                    "sinaCOM",
                                                                    "sinaCN",
                                                                    "sinaVIPCOM",
                                                                    "sinaVIPCN",
                                                                    "sohu",
                                                                    "chinaMobile139",
                                                                    "chinaTelecom189",
                                                                    "zoho",
                                                                    "zohoOrganization",
                                                                    "fastmail",
                                                                    "gmxCOM",
                                                                    "gmxEurope",
                                                                    "mailCOM",
                                                                    "yandexGlobal",
                                                                    "yandexRegional"};

// Runs parallel to rawValues: the same index must describe the same provider in both arrays. These
// texts are the lookup keys displayName() hands to the localization, so rewording one also changes
// its key.
constexpr std::array<std::string_view, mailProviderCount> labels{"Custom / Other",
                                                                 "Outlook / Hotmail",
                                                                 "Gmail",
                                                                 "iCloud Mail",
                                                                 "Yahoo Mail",
                                                                 "AOL Mail",
                                                                 "QQ Mail / Foxmail",
                                                                 "NetEase 163 Mail",
                                                                 "NetEase 126 Mail",
                                                                 "NetEase Yeah Mail",
                                                                 "NetEase VIP 163",
                                                                 "NetEase VIP 126",
                                                                 "NetEase 188 Mail",
                                                                 "Sina Mail (.com)",
                                                                 "Sina Mail (.cn)",
                                                                 "Sina VIP Mail (.com)",
                                                                 "Sina VIP Mail (.cn)",
                                                                 "Sohu Mail",
                                                                 "China Mobile 139 Mail",
                                                                 "China Telecom 189 Mail",
                                                                 "Zoho Mail (Personal / Free)",
                                                                 "Zoho Mail (Organization / Custom Domain)",
                                                                 "Fastmail",
                                                                 "GMX.com",
                                                                 "GMX.net / GMX.de",
                                                                 "Mail.com",
                                                                 "Yandex Mail (.com)",
                                                                 "Yandex Mail (regional)"};

// Fixes what all rows share, IMAP on port 993 with TLS from the start, and leaves only the SMTP
// side to vary. Password sign-in is the default; a row has to ask for Microsoft OAuth explicitly.
MailProviderPreset row(MailProviderID id, std::unordered_set<std::string> domains, std::string imapHost,
                       std::string smtpHost, int smtpPort, Security smtpSecurity, bool usesMicrosoftOAuth = false) {
  // The values are matched to the members by position, so the order here has to follow the
  // declaration of MailProviderPreset.
  return {id,       std::move(domains), std::move(imapHost), 993, Security::implicitTLS, std::move(smtpHost),
          smtpPort, smtpSecurity,       usesMicrosoftOAuth};
}

// Both sides on port 465 with TLS from the first byte, the most common shape of the table.
MailProviderPreset tlsRow(MailProviderID id, std::unordered_set<std::string> domains, std::string imapHost,
                          std::string smtpHost) {
  // The 465 applies to SMTP alone; IMAP keeps the 993 that row() sets.
  return row(id, std::move(domains), std::move(imapHost), std::move(smtpHost), 465, Security::implicitTLS);
}

// Domains must be written in lower case and in full, because matching() compares the whole
// lower-cased domain with them and does no suffix matching.
std::vector<MailProviderPreset> buildTable() {
  using P = MailProviderID;
  // Rows must be pushed in enum order, starting with the provider after custom, since preset()
  // computes the index instead of searching. A row out of place would silently give one provider
  // the servers of another.
  std::vector<MailProviderPreset> table;
  // The one row that sets usesMicrosoftOAuth. Its SMTP side starts in plain text on 587 and
  // upgrades through STARTTLS, so tlsRow() does not fit.
  table.push_back(row(P::microsoft, {"outlook.com", "hotmail.com", "live.com", "msn.com"}, "outlook.office365.com",
                      "smtp-mail.outlook.com", 587, Security::startTLS, true));
  table.push_back(tlsRow(P::gmail, {"gmail.com", "googlemail.com"}, "imap.gmail.com", "smtp.gmail.com"));
  table.push_back(row(P::iCloud, {"icloud.com", "me.com", "mac.com"}, "imap.mail.me.com", "smtp.mail.me.com", 587,
                      Security::startTLS));
  table.push_back(
      tlsRow(P::yahoo, {"yahoo.com", "ymail.com", "rocketmail.com"}, "imap.mail.yahoo.com", "smtp.mail.yahoo.com"));
  table.push_back(tlsRow(P::aol, {"aol.com"}, "imap.aol.com", "smtp.aol.com"));
  // vip.qq.com needs its own entry because a subdomain does not match qq.com. For the same reason
  // vip.163.com can have a separate row without being caught by 163.com.
  table.push_back(tlsRow(P::qq, {"qq.com", "foxmail.com", "vip.qq.com"}, "imap.qq.com", "smtp.qq.com"));
  table.push_back(tlsRow(P::netease163, {"163.com"}, "imap.163.com", "smtp.163.com"));
  table.push_back(tlsRow(P::netease126, {"126.com"}, "imap.126.com", "smtp.126.com"));
  table.push_back(tlsRow(P::neteaseYeah, {"yeah.net"}, "imap.yeah.net", "smtp.yeah.net"));
  table.push_back(tlsRow(P::neteaseVIP163, {"vip.163.com"}, "imap.vip.163.com", "smtp.vip.163.com"));
  table.push_back(tlsRow(P::neteaseVIP126, {"vip.126.com"}, "imap.vip.126.com", "smtp.vip.126.com"));
  table.push_back(tlsRow(P::netease188, {"188.com"}, "imap.188.com", "smtp.188.com"));
  table.push_back(tlsRow(P::sinaCOM, {"sina.com"}, "imap.sina.com", "smtp.sina.com"));
  table.push_back(tlsRow(P::sinaCN, {"sina.cn"}, "imap.sina.cn", "smtp.sina.cn"));
  table.push_back(tlsRow(P::sinaVIPCOM, {"vip.sina.com"}, "imap.vip.sina.com", "smtp.vip.sina.com"));
  table.push_back(tlsRow(P::sinaVIPCN, {"vip.sina.cn"}, "imap.vip.sina.cn", "smtp.vip.sina.cn"));
  table.push_back(tlsRow(P::sohu, {"sohu.com"}, "imap.sohu.com", "smtp.sohu.com"));
  table.push_back(tlsRow(P::chinaMobile139, {"139.com"}, "imap.139.com", "smtp.139.com"));
  table.push_back(tlsRow(P::chinaTelecom189, {"189.cn"}, "imap.189.cn", "smtp.189.cn"));
  table.push_back(tlsRow(P::zoho, {"zoho.com", "zohomail.com"}, "imap.zoho.com", "smtp.zoho.com"));
  // With no domains, this row is never found from an address; it is reachable only by its ID
  // through preset(). It still has to be present to keep the later rows at their index.
  table.push_back(tlsRow(P::zohoOrganization, {}, "imappro.zoho.com", "smtppro.zoho.com"));
  table.push_back(tlsRow(
      P::fastmail,
      {"fastmail.com", "fastmail.cn", "fastmail.co.uk",      "fastmail.com.au", "fastmail.de", "fastmail.es",
       "fastmail.fm",  "fastmail.fr", "fastmail.im",         "fastmail.in",     "fastmail.jp", "fastmail.mx",
       "fastmail.net", "fastmail.nl", "fastmail.org",        "fastmail.se",     "fastmail.to", "fastmail.tw",
       "fastmail.uk",  "fastmail.us", "messagingengine.com", "sent.com",        "123mail.org", "fastmailbox.net"},
      "imap.fastmail.com", "smtp.fastmail.com"));
  // The SMTP host of both GMX rows begins with "mail.", unlike the "smtp." of most other rows.
  table.push_back(row(P::gmxCOM, {"gmx.com"}, "imap.gmx.com", "mail.gmx.com", 587, Security::startTLS));
  table.push_back(row(P::gmxEurope, {"gmx.net", "gmx.de"}, "imap.gmx.net", "mail.gmx.net", 587, Security::startTLS));
  // Many unrelated-looking domains share one pair of servers here, so the host names cannot be
  // derived from the address.
  table.push_back(
      row(P::mailCOM,
          {"mail.com",     "email.com",      "usa.com",      "myself.com",    "consultant.com", "post.com",
           "europe.com",   "asia.com",       "iname.com",    "writeme.com",   "dr.com",         "engineer.com",
           "cheerful.com", "accountant.com", "techie.com",   "linuxmail.org", "uymail.com",     "contractor.net",
           "musician.org", "workmail.com",   "activist.com", "adexec.com"},
          "imap.mail.com", "smtp.mail.com", 587, Security::startTLS));
  table.push_back(tlsRow(P::yandexGlobal, {"yandex.com"}, "imap.yandex.com", "smtp.yandex.com"));
  // The regional domains all use the yandex.ru servers, while yandex.com keeps its own row and
  // hosts.
  table.push_back(tlsRow(P::yandexRegional, {"yandex.ru", "ya.ru", "yandex.by", "yandex.kz", "yandex.com.tr"},
                         "imap.yandex.ru", "smtp.yandex.ru"));
  return table;
}

// A fixed ASCII set, so the result does not depend on the locale and a negative char is harmless,
// which std::isspace would not guarantee.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Builds the list by casting 0 to mailProviderCount - 1, which requires the enum values to be
// contiguous from zero. Custom is included, as the first entry.
const std::array<MailProviderID, mailProviderCount>& allMailProviderIDs() {
  static const auto ids = [] {
    std::array<MailProviderID, mailProviderCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<MailProviderID>(i);
    return all;
  }();
  return ids;
}

// The ID is used as an index without a range check, so it must be a real enum value and not an
// unchecked cast from a stored number.
std::string_view rawValue(MailProviderID id) { return rawValues[static_cast<std::size_t>(id)]; }

// Looks the label up on every call instead of caching the translated text.
std::string displayName(MailProviderID id) { return L10n::localized(labels[static_cast<std::size_t>(id)]); }

// The table is built once, on the first call, and never changed afterwards. That is why matching()
// and preset() can return plain pointers into it, which callers must not delete.
const std::vector<MailProviderPreset>& MailProviderPreset::all() {
  static const std::vector<MailProviderPreset> table = buildTable();
  return table;
}

std::optional<std::string> MailProviderPreset::emailDomain(std::string_view address) {
  while (!address.empty() && isBlank(address.front())) address.remove_prefix(1);
  while (!address.empty() && isBlank(address.back())) address.remove_suffix(1);
  const auto at = address.find('@');
  // Covers "ann" (no "@"), "@example.com" (nothing before it) and "ann@" (nothing after it), all
  // of which occur while an address is still being typed.
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return std::nullopt;
  if (address.find('@', at + 1) != std::string_view::npos) return std::nullopt;
  std::string domain(address.substr(at + 1));
  // The lambda takes unsigned char because std::tolower has undefined behaviour for negative
  // values other than EOF, which a non-ASCII byte could be as a plain char.
  std::transform(domain.begin(), domain.end(), domain.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return domain;
}

// Null means either an incomplete address or a domain that no row lists. No domain appears in two
// rows, so the order of the search does not affect the result.
const MailProviderPreset* MailProviderPreset::matching(std::string_view address) {
  const auto domain = emailDomain(address);
  if (!domain) return nullptr;
  for (const auto& preset : all())
    if (preset.domains.contains(*domain)) return &preset;
  return nullptr;
}

// Custom has no preset and yields null, so callers must check the result.
const MailProviderPreset* MailProviderPreset::preset(MailProviderID id) {
  if (id == MailProviderID::custom) return nullptr;
  // The table starts one place after custom, hence the minus one: microsoft, with value 1, is at
  // index 0. Without the return above, custom would wrap round to a huge index.
  return &all()[static_cast<std::size_t>(id) - 1];
}

}  // namespace tolvanic
