/*
 * Converts browser commands between the BrowserCommand variant and flat JSON objects. Each case
 * that has fields gets a writeMembers and readMembers pair of overloads, while to_json and
 * from_json pass the "cmd" key and one shared name table to the wire helpers. A name's position in
 * that table is what ties it to a variant alternative, so a new case must go into both lists at
 * the same place. Cases without fields, such as Back, have no pair here.
 */
#include "browser/browser_command.h"

#include "browser/wire_case.h"

namespace tolvanic {
namespace {

using C = BrowserCommand;

// In the order of BrowserCommand::Value.
constexpr std::array<std::string_view, 21> kCmdNames{
    "configure",    "open",        "navigate",      "back",
    "forward",      "reload",      "stop",          "activate_tab",
    "close_tab",    "move",        "click",         "scroll",
    "key_down",     "key_up",      "insert_text",   "read_google_app_password",
    "start_stream", "stop_stream", "dialog_accept", "dialog_dismiss",
    "shutdown"};

// T appears only in the return type, so a call has to name it, and that choice fixes the type the
// member is read as.
template <class T>
T req(const Json& json, std::string_view key) {
  return json::required<T>(json, key);
}

}  // namespace

void writeMembers(Json& json, const C::Configure& c) {
  json::putOptional(json, "proxy_server", c.proxyServer);
  json::putOptional(json, "proxy_username", c.proxyUsername);
  json::putOptional(json, "proxy_password", c.proxyPassword);
}
// The type_identity argument carries no data. Overloads cannot differ by return type alone, so
// this empty tag is what selects the reader for a case. The three members are read independently,
// so a user name without a server still decodes.
C::Configure readMembers(const Json& json, std::type_identity<C::Configure>) {
  C::Configure c;
  c.proxyServer = json::optional<std::string>(json, "proxy_server");
  c.proxyUsername = json::optional<std::string>(json, "proxy_username");
  c.proxyPassword = json::optional<std::string>(json, "proxy_password");
  return c;
}

void writeMembers(Json& json, const C::Open& c) {
  json::put(json, "url", c.url);
  json::put(json, "new_tab", c.newTab);
}
// "url" is read first, so an object lacking both members fails at "url".
C::Open readMembers(const Json& json, std::type_identity<C::Open>) {
  C::Open c;
  c.url = req<std::string>(json, "url");
  c.newTab = req<bool>(json, "new_tab");
  return c;
}

void writeMembers(Json& json, const C::Navigate& c) { json::put(json, "url", c.url); }
C::Navigate readMembers(const Json& json, std::type_identity<C::Navigate>) { return {req<std::string>(json, "url")}; }

void writeMembers(Json& json, const C::ActivateTab& c) { json::put(json, "index", c.index); }
// Accepts the full std::int64_t range, negative values included, since the tab list is not known
// here.
C::ActivateTab readMembers(const Json& json, std::type_identity<C::ActivateTab>) {
  return {req<std::int64_t>(json, "index")};
}

void writeMembers(Json& json, const C::CloseTab& c) { json::put(json, "index", c.index); }
C::CloseTab readMembers(const Json& json, std::type_identity<C::CloseTab>) {
  return {req<std::int64_t>(json, "index")};
}

void writeMembers(Json& json, const C::Move& c) {
  json::put(json, "x", c.x);
  json::put(json, "y", c.y);
}
C::Move readMembers(const Json& json, std::type_identity<C::Move>) {
  C::Move c;
  c.x = req<double>(json, "x");
  c.y = req<double>(json, "y");
  return c;
}

void writeMembers(Json& json, const C::Click& c) {
  json::put(json, "x", c.x);
  json::put(json, "y", c.y);
  json::put(json, "button", c.button);
  // Written for a single click too, although the reader accepts its absence.
  json::put(json, "double", c.isDouble);
}
C::Click readMembers(const Json& json, std::type_identity<C::Click>) {
  C::Click c;
  c.x = req<double>(json, "x");
  c.y = req<double>(json, "y");
  c.button = req<BrowserMouseButton>(json, "button");
  c.isDouble = json::optional<bool>(json, "double").value_or(false);
  return c;
}

void writeMembers(Json& json, const C::Scroll& c) {
  json::put(json, "dx", c.dx);
  json::put(json, "dy", c.dy);
  json::put(json, "x", c.x);
  json::put(json, "y", c.y);
}
// The read order decides which key an error names when several are missing: an object holding only
// "x" fails at "dx".
C::Scroll readMembers(const Json& json, std::type_identity<C::Scroll>) {
  C::Scroll c;
  c.dx = req<double>(json, "dx");
  c.dy = req<double>(json, "dy");
  c.x = req<double>(json, "x");
  c.y = req<double>(json, "y");
  return c;
}

void writeMembers(Json& json, const C::KeyDown& c) { json::put(json, "key", c.key); }
C::KeyDown readMembers(const Json& json, std::type_identity<C::KeyDown>) { return {req<std::string>(json, "key")}; }

void writeMembers(Json& json, const C::KeyUp& c) { json::put(json, "key", c.key); }
C::KeyUp readMembers(const Json& json, std::type_identity<C::KeyUp>) { return {req<std::string>(json, "key")}; }

void writeMembers(Json& json, const C::InsertText& c) { json::put(json, "text", c.text); }
C::InsertText readMembers(const Json& json, std::type_identity<C::InsertText>) {
  return {req<std::string>(json, "text")};
}

// The google_app_password event has a "request_id" of the same Uuid type, which lets an answer be
// matched to this request.
void writeMembers(Json& json, const C::ReadGoogleAppPassword& c) { json::put(json, "request_id", c.requestID); }
C::ReadGoogleAppPassword readMembers(const Json& json, std::type_identity<C::ReadGoogleAppPassword>) {
  return {req<Uuid>(json, "request_id")};
}

void writeMembers(Json& json, const C::StartStream& c) { json::put(json, "fps", c.fps); }
C::StartStream readMembers(const Json& json, std::type_identity<C::StartStream>) {
  return {req<std::int64_t>(json, "fps")};
}

// Absent and empty text stay distinct: std::nullopt leaves the member out, while an empty string
// is still written.
void writeMembers(Json& json, const C::DialogAccept& c) { json::putOptional(json, "text", c.text); }
C::DialogAccept readMembers(const Json& json, std::type_identity<C::DialogAccept>) {
  return {json::optional<std::string>(json, "text")};
}

// Relies on the table and the variant sharing one order: ActivateTab is the eighth alternative, so
// index 7 gives "activate_tab".
std::string_view BrowserCommand::cmd() const { return kCmdNames[value.index()]; }

void to_json(Json& json, const BrowserCommand& command) { json = wire::writeCase("cmd", kCmdNames, command.value); }

// The assignment happens only after the whole case has been read, so a decoding error leaves the
// command as it was.
void from_json(const Json& json, BrowserCommand& command) {
  command.value = wire::readCase<BrowserCommand::Value>(json, "cmd", kCmdNames, "Unknown browser command: ");
}

}  // namespace tolvanic
