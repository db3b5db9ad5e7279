#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolvanic {

// One value of a server response: an atom (also numbers and flags), a string (quoted or literal), NIL, or a
// parenthesised list. Atoms keep bracketed sections whole, e.g. "BODY[HEADER.FIELDS (REFERENCES)]".
struct ImapValue {
  enum class Kind { atom, string, nil, list };
  Kind kind = Kind::nil;
  std::string text;              // atom or string bytes
  std::vector<ImapValue> items;  // list members

  bool isAtom() const { return kind == Kind::atom; }
  bool isString() const { return kind == Kind::string; }
  bool isNil() const { return kind == Kind::nil; }
  bool isList() const { return kind == Kind::list; }
  // Atom or string (IMAP "astring").
  bool isText() const { return kind == Kind::atom || kind == Kind::string; }
  // The value as an unsigned number, when it is an atom of digits that fits.
  std::optional<std::uint64_t> number() const;
  // Text of an atom/string, nullopt for NIL (IMAP "nstring").
  std::optional<std::string> nstring() const;

  static ImapValue atom(std::string t) { return {Kind::atom, std::move(t), {}}; }
  static ImapValue string(std::string t) { return {Kind::string, std::move(t), {}}; }
  static ImapValue list(std::vector<ImapValue> v) { return {Kind::list, {}, std::move(v)}; }
  bool operator==(const ImapValue&) const = default;
};

enum class ImapStatus { ok, no, bad, bye, preauth };

// "[NAME args]" before a status text. Names are upper-cased; args are the raw text up to "]".
struct ImapResponseCode {
  std::string name;
  std::string arguments;
  std::optional<std::uint64_t> number() const;  // UIDVALIDITY, UIDNEXT, UNSEEN, ...
  std::vector<std::string> words() const;       // CAPABILITY, PERMANENTFLAGS contents split at blanks
  bool operator==(const ImapResponseCode&) const = default;
};

struct ImapTaggedResponse {
  std::string tag;
  ImapStatus status = ImapStatus::ok;
  std::optional<ImapResponseCode> code;
  std::string text;
  bool operator==(const ImapTaggedResponse&) const = default;
};

struct ImapContinuation {
  std::string text;  // base64 challenge for AUTHENTICATE, free text otherwise
  bool operator==(const ImapContinuation&) const = default;
};

// "* OK/NO/BAD/BYE/PREAUTH [code] text": greetings, warnings, alerts, BYE.
struct ImapUntaggedStatus {
  ImapStatus status = ImapStatus::ok;
  std::optional<ImapResponseCode> code;
  std::string text;
  bool operator==(const ImapUntaggedStatus&) const = default;
};

struct ImapCapabilityData {
  std::vector<std::string> capabilities;  // upper-cased
  bool operator==(const ImapCapabilityData&) const = default;
};

// "* n EXISTS|RECENT|EXPUNGE".
struct ImapMessageCount {
  enum class Kind { exists, recent, expunge };
  Kind kind = Kind::exists;
  std::uint32_t number = 0;
  bool operator==(const ImapMessageCount&) const = default;
};

struct ImapFlagsData {
  std::vector<std::string> flags;
  bool operator==(const ImapFlagsData&) const = default;
};

// "* LIST (attrs) delim name": name is the raw wire form (modified UTF-7), to be sent back unchanged.
struct ImapListData {
  std::vector<std::string> attributes;
  std::optional<char> delimiter;
  std::string mailbox;
  bool operator==(const ImapListData&) const = default;
};

struct ImapStatusData {
  std::string mailbox;
  std::vector<std::pair<std::string, std::uint64_t>> items;  // names upper-cased
  std::optional<std::uint64_t> item(std::string_view name) const;
  bool operator==(const ImapStatusData&) const = default;
};

struct ImapSearchData {
  std::vector<std::uint32_t> numbers;
  bool operator==(const ImapSearchData&) const = default;
};

struct ImapNamespaceEntry {
  std::string prefix;
  std::optional<char> delimiter;
  bool operator==(const ImapNamespaceEntry&) const = default;
};

struct ImapNamespaceData {
  std::vector<ImapNamespaceEntry> personal, otherUsers, shared;
  bool operator==(const ImapNamespaceData&) const = default;
};

struct ImapIdData {
  std::vector<std::pair<std::string, std::string>> fields;  // NIL values become empty texts
  bool operator==(const ImapIdData&) const = default;
};

// "* seq FETCH (name value ...)": item names upper-cased, values kept as parsed.
struct ImapFetchData {
  std::uint32_t sequence = 0;
  std::vector<std::pair<std::string, ImapValue>> items;
  const ImapValue* item(std::string_view name) const;
  std::optional<std::uint32_t> uid() const;
  bool operator==(const ImapFetchData&) const = default;
};

// "* VANISHED [(EARLIER)] uid-set" (QRESYNC).
struct ImapVanishedData {
  bool earlier = false;
  std::string uids;
  bool operator==(const ImapVanishedData&) const = default;
};

// Any other untagged response (ENABLED, ESEARCH, LSUB, ...), kept as values.
struct ImapOtherData {
  std::string keyword;
  std::vector<ImapValue> values;
  bool operator==(const ImapOtherData&) const = default;
};

using ImapResponse = std::variant<ImapTaggedResponse, ImapContinuation, ImapUntaggedStatus, ImapCapabilityData,
                                  ImapMessageCount, ImapFlagsData, ImapListData, ImapStatusData, ImapSearchData,
                                  ImapNamespaceData, ImapIdData, ImapFetchData, ImapVanishedData, ImapOtherData>;

std::string_view toString(ImapStatus status);

}  // namespace tolvanic
