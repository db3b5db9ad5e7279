/*
 * Turns launcher reports into JSON and back, both the event variant and the viewport and page
 * records that events carry. Reading starts in from_json, where "ev" is matched against the name
 * table and the fields of the chosen case are then read; writing goes the other way through
 * writeMembers. The table and the variant depend on having the same order, so they have to change
 * together. The first bad required member ends a read with an exception.
 */
#include "browser/browser_event.h"

#include "browser/wire_case.h"
#include "common/base64.h"

namespace tolvanic {
namespace {

using E = BrowserEvent;

// In the order of BrowserEvent::Value.
constexpr std::array<std::string_view, 11> kEvNames{
    "startup", "ready", "frame", "url", "title", "load_state", "pages", "dialog", "google_app_password",
    "error",   "exit"};

template <class T>
T req(const Json& json, std::string_view key) {
  return json::required<T>(json, key);
}

}  // namespace

void to_json(Json& json, const BrowserViewport& viewport) {
  // Starting from a fresh object discards whatever json held before, so the result has just these
  // two members.
  json = Json::object();
  json::put(json, "w", viewport.width);
  json::put(json, "h", viewport.height);
}

// Fields are assigned as they are read, so a failure at "h" leaves the new width beside the old
// height. A caller that catches the error should not go on using the viewport.
void from_json(const Json& json, BrowserViewport& viewport) {
  viewport.width = req<std::int64_t>(json, "w");
  viewport.height = req<std::int64_t>(json, "h");
}

void to_json(Json& json, const BrowserPageInfo& page) {
  json = Json::object();
  json::put(json, "index", page.index);
  json::put(json, "url", page.url);
  json::put(json, "title", page.title);
}

void from_json(const Json& json, BrowserPageInfo& page) {
  page.index = req<std::int64_t>(json, "index");
  page.url = req<std::string>(json, "url");
  page.title = req<std::string>(json, "title");
}

void writeMembers(Json& json, const E::Startup& e) { json::put(json, "stage", e.stage); }
// The braces give stage its value at once. Startup has no default initialiser for it, so a plain
// local would begin with an indeterminate stage.
E::Startup readMembers(const Json& json, std::type_identity<E::Startup>) {
  return {req<BrowserStartupStage>(json, "stage")};
}

void writeMembers(Json& json, const E::Ready& e) {
  json::put(json, "viewport", e.viewport);
  json::putOptional(json, "proxy", e.proxy);
  // Written for false as well, unlike "proxy", which is left out when there is none.
  json::put(json, "geoip", e.geoip);
}
E::Ready readMembers(const Json& json, std::type_identity<E::Ready>) {
  E::Ready e;
  e.viewport = req<BrowserViewport>(json, "viewport");
  e.proxy = json::optional<std::string>(json, "proxy");
  e.geoip = json::optional<bool>(json, "geoip").value_or(false);
  return e;
}

void writeMembers(Json& json, const E::Frame& e) {
  // The encoder takes characters, so the image bytes are viewed as char in place, with their
  // length passed along; zero bytes inside the picture therefore do not cut it short.
  json::put(json, "data",
            base64Encode(std::string_view(reinterpret_cast<const char*>(e.imageData.data()), e.imageData.size())));
  json::put(json, "w", e.width);
  json::put(json, "h", e.height);
}
E::Frame readMembers(const Json& json, std::type_identity<E::Frame>) {
  E::Frame e;
  auto bytes = base64DecodeStrict(req<std::string>(json, "data"));
  // Tests whether there is a result, not how long it is, so data that decodes to zero bytes is not
  // rejected here.
  if (!bytes)
    throw DecodingError(DecodingErrorKind::dataCorrupted, {"data"}, std::string(kInvalidFrameDataDescription));
  e.imageData.assign(bytes->begin(), bytes->end());
  // Width and height come from the message, not from the decoded picture.
  e.width = req<std::int64_t>(json, "w");
  e.height = req<std::int64_t>(json, "h");
  return e;
}

void writeMembers(Json& json, const E::Url& e) {
  json::put(json, "index", e.index);
  json::put(json, "url", e.url);
}
E::Url readMembers(const Json& json, std::type_identity<E::Url>) {
  E::Url e;
  e.index = req<std::int64_t>(json, "index");
  e.url = req<std::string>(json, "url");
  return e;
}

void writeMembers(Json& json, const E::Title& e) {
  json::put(json, "index", e.index);
  json::put(json, "title", e.title);
}
E::Title readMembers(const Json& json, std::type_identity<E::Title>) {
  E::Title e;
  e.index = req<std::int64_t>(json, "index");
  e.title = req<std::string>(json, "title");
  return e;
}

void writeMembers(Json& json, const E::LoadState& e) {
  json::put(json, "index", e.index);
  json::put(json, "state", std::string(e.loading ? "loading" : "loaded"));
}
E::LoadState readMembers(const Json& json, std::type_identity<E::LoadState>) {
  E::LoadState e;
  // Other texts are not rejected: "loaded", "Loading" and "idle" all give false, and writing such
  // an event again produces "loaded". "state" is also read before "index", so an object lacking
  // both fails at "state".
  e.loading = req<std::string>(json, "state") == "loading";
  e.index = req<std::int64_t>(json, "index");
  return e;
}

void writeMembers(Json& json, const E::Pages& e) {
  json::put(json, "pages", e.pages);
  json::put(json, "active", e.active);
}
// The active index is not compared with the list, so an empty "pages" with "active" 3 still
// decodes. Code looking up the active tab must handle finding no match.
E::Pages readMembers(const Json& json, std::type_identity<E::Pages>) {
  E::Pages e;
  e.pages = req<std::vector<BrowserPageInfo>>(json, "pages");
  e.active = req<std::int64_t>(json, "active");
  return e;
}

void writeMembers(Json& json, const E::Dialog& e) {
  json::put(json, "type", e.type);
  json::put(json, "message", e.message);
  json::putOptional(json, "default", e.defaultValue);
}
// The default is read independently of the type, so an alert that carries one decodes just as a
// prompt does.
E::Dialog readMembers(const Json& json, std::type_identity<E::Dialog>) {
  E::Dialog e;
  e.type = req<BrowserDialogKind>(json, "type");
  e.message = req<std::string>(json, "message");
  e.defaultValue = json::optional<std::string>(json, "default");
  return e;
}

void writeMembers(Json& json, const E::GoogleAppPassword& e) {
  json::put(json, "request_id", e.requestID);
  json::putOptional(json, "password", e.password);
  json::putOptional(json, "error", e.error);
}
// Password and error are independent optionals: a message with both or with neither decodes, so a
// caller has to look at both fields.
E::GoogleAppPassword readMembers(const Json& json, std::type_identity<E::GoogleAppPassword>) {
  E::GoogleAppPassword e;
  e.requestID = req<Uuid>(json, "request_id");
  e.password = json::optional<std::string>(json, "password");
  e.error = json::optional<BrowserAppPasswordImportError>(json, "error");
  return e;
}

void writeMembers(Json& json, const E::Error& e) { json::put(json, "message", e.message); }
E::Error readMembers(const Json& json, std::type_identity<E::Error>) { return {req<std::string>(json, "message")}; }

void writeMembers(Json& json, const E::Exit& e) { json::put(json, "code", e.code); }
E::Exit readMembers(const Json& json, std::type_identity<E::Exit>) { return {req<std::int32_t>(json, "code")}; }

// The variant index selects the name: LoadState is the sixth alternative, so index 5 gives
// "load_state".
std::string_view BrowserEvent::ev() const { return kEvNames[value.index()]; }

void to_json(Json& json, const BrowserEvent& event) { json = wire::writeCase("ev", kEvNames, event.value); }

// The event is replaced only once the complete case has been read, unlike the viewport and page
// readers, which fill their target field by field.
void from_json(const Json& json, BrowserEvent& event) {
  event.value = wire::readCase<BrowserEvent::Value>(json, "ev", kEvNames, "Unknown browser event: ");
}

}  // namespace tolvanic
