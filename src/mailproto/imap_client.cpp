/*
 * Runs an account's IMAP commands over one primary connection and turns the untagged answers into
 * mailbox lists, counts and message summaries. The public methods hand their work to a matching
 * OnStrand coroutine, so the primary connection, the selected mailbox and the stored credentials
 * are used on one strand. The usual order is connect, authenticate, select, then the UID commands,
 * which act on whatever mailbox is selected. A successful login stores its credentials so that
 * further connections can be opened and authenticated the same way. Disconnecting closes those
 * connections too, and no more can be opened until the next connect.
 */
#include "mailproto/imap_client.h"

#include "common/ascii.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

#include "mailproto/imap_mailbox_name.h"
#include "mailproto/smtp_sasl.h"

namespace tolvanic {

namespace {

// ID values are informational: characters a quoted string cannot carry become '?' rather than failing the login.
std::string idString(std::string_view text) {
  std::string out(text.substr(0, 1024));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return quoteImapString(out);
}

std::string idList(const ImapIdParameters& parameters) {
  // An empty parameter list is sent as NIL, the form RFC 2971 gives for it, not as "()".
  if (parameters.empty()) return "NIL";
  std::string out = "(";
  for (const auto& [key, value] : parameters) {
    // The size is 1 while only "(" has been written, so the first pair gets no blank before it and
    // later pairs do.
    if (out.size() > 1) out += ' ';
    out += idString(key) + ' ' + idString(value);
  }
  return out + ")";
}

// Servers may attach their new capabilities to the tagged OK of a login; authenticate uses this to
// save a CAPABILITY round trip.
bool hasCapabilityCode(const ImapTaggedResponse& completion) {
  return completion.code && completion.code->name == "CAPABILITY";
}

// NO/BAD to LOGIN or AUTHENTICATE is an authentication failure; other errors pass unchanged.
[[noreturn]] void rethrowAsAuthentication(const ImapError& error) {
  // The server's text and response code are carried over, so only the kind changes. Being
  // [[noreturn]], this lets the callers' catch blocks end without a result.
  if (error.kind() == ImapErrorKind::commandFailed || error.kind() == ImapErrorKind::commandRejected)
    throw ImapError(ImapErrorKind::authenticationFailed, error.detail(), error.responseCode());
  throw error;
}

// "(\\Seen \\Deleted \\*)" from a PERMANENTFLAGS code, split at blanks, case kept.
std::vector<std::string> flagList(std::string_view arguments) {
  // Each parenthesis is removed only if present, so a bare list is read as well.
  if (!arguments.empty() && arguments.front() == '(') arguments.remove_prefix(1);
  if (!arguments.empty() && arguments.back() == ')') arguments.remove_suffix(1);
  std::vector<std::string> out;
  while (!arguments.empty()) {
    auto blank = arguments.find(' ');
    // A blank at position 0 means two in a row or a leading one, and adds no empty flag: "\Seen
    // \*" gives "\Seen" and "\*".
    if (blank != 0) out.emplace_back(arguments.substr(0, blank));
    if (blank == std::string_view::npos) break;
    arguments.remove_prefix(blank + 1);
  }
  return out;
}

constexpr auto& equalsNoCase = asciiEqualsNoCase;

}  // namespace

// A mailbox that sent no PERMANENTFLAGS is taken to keep every flag, as RFC 3501 says; an empty
// list, by contrast, refuses all of them. With "\Seen \*" listed, "\seen" passes because case is
// ignored, "$Forwarded" passes through "\*", and "\Flagged" is refused.
bool ImapSelectedMailbox::allowsFlag(std::string_view flag) const {
  if (!permanentFlags) return true;
  auto listed = [&](std::string_view f) {
    return std::any_of(permanentFlags->begin(), permanentFlags->end(),
                       [&](const std::string& p) { return equalsNoCase(p, f); });
  };
  // "\*": keywords may be created; system flags (with a backslash) must be listed themselves.
  return listed(flag) || (!flag.starts_with('\\') && listed("\\*"));
}

// The client has to be owned by a shared_ptr from the start: registerReauthenticationSource calls
// shared_from_this, which throws std::bad_weak_ptr without such an owner.
std::shared_ptr<ImapClient> ImapClient::create(asio::any_io_executor executor, ImapConnectionSettings settings) {
  return std::shared_ptr<ImapClient>(new ImapClient(std::move(executor), std::move(settings)));
}

ImapClient::ImapClient(asio::any_io_executor executor, ImapConnectionSettings settings)
    : Actor(executor), settings_(std::move(settings)) {}

ImapClient::~ImapClient() = default;

// Returns a shared owner rather than a reference, so a command that is waiting keeps its
// connection object alive even if connect or disconnect replaces primary_ meanwhile. A missing and
// a closed connection give the same connectionClosed error.
std::shared_ptr<ImapConnection> ImapClient::primary() const {
  if (!primary_ || !primary_->isOpen()) throw ImapError(ImapErrorKind::connectionClosed, "not connected");
  return primary_;
}

asio::awaitable<void> ImapClient::connect(CancellationToken token) {
  return runOnStrand(&ImapClient::connectOnStrand, std::move(token));
}

asio::awaitable<void> ImapClient::connectOnStrand(CancellationToken token) {
  // The new connection is opened before the old one is touched, so a failed or cancelled open
  // leaves the present primary and its selected mailbox as they were.
  auto connection = co_await ImapConnection::open(strand(), settings_, token);
  if (primary_) primary_->close();
  primary_ = std::move(connection);
  // The selection belonged to the old connection; keeping it would let addFlags and the range
  // fetch rely on a mailbox the new connection has not selected.
  selected_.reset();
  disconnected_ = false;
}

// Logs in one connection, the primary or an additional one, and leaves the client's own fields
// alone; the caller decides what to store. It picks the method by the kind of credentials, then
// makes sure the capabilities are those valid after login, then identifies the client.
asio::awaitable<void> ImapClient::authenticate(ImapConnection& connection, const Credentials& credentials,
                                               const ImapIdParameters& id, CancellationToken token) {
  // Stays empty for a preauthenticated connection, which has no completion to read a CAPABILITY
  // code from, so the capabilities are then asked for below.
  ImapCommandResult result;
  if (connection.preauthenticated()) {
    // RFC 3501 section 7.1.4: already authenticated by the greeting (e.g. a client certificate).
  } else if (auto* password = std::get_if<PasswordCredentials>(&credentials)) {
    // Checked before LOGIN is built, so the password is not sent to a server that has announced it
    // will not take it.
    if (connection.hasCapability("LOGINDISABLED"))
      throw ImapError(ImapErrorKind::authenticationFailed, "the server disabled LOGIN (LOGINDISABLED)");
    try {
      result =
          co_await connection.execute(ImapCommand("LOGIN").secret(password->user).secret(password->password), token);
    } catch (const ImapError& e) {
      rethrowAsAuthentication(e);
    }
  } else if (auto* oauth = std::get_if<TokenCredentials>(&credentials)) {
    // RFC 4959 (SASL-IR) when announced; otherwise the response follows the first continuation request.
    auto payload = xoauth2Response(oauth->user, oauth->accessToken);
    if (!payload)
      throw ImapError(ImapErrorKind::authenticationFailed, "user name or token contains a control character");
    ImapCommand command("AUTHENTICATE");
    command.raw("XOAUTH2");
    // Records whether the payload has gone out. With SASL-IR it travels on the command line, and
    // any continuation is then an error challenge. Without it, the first continuation gets the
    // payload and a second one gets the empty answer.
    bool sent = connection.hasCapability("SASL-IR");
    if (sent) command.secretRaw(*payload);
    // Captures by reference, which holds because execute is awaited inside this frame, where
    // payload and sent live until it ends.
    ImapContinuationHandler respond = [&](const ImapContinuation&) {
      if (sent) return std::string();  // an error challenge: answer empty, the failure follows
      sent = true;
      return *payload;
    };
    try {
      result = co_await connection.execute(std::move(command), token, std::move(respond));
    } catch (const ImapError& e) {
      rethrowAsAuthentication(e);
    }
  } else {
    throw ImapError(ImapErrorKind::authenticationFailed, "no credentials to authenticate with");
  }
  // Must come before the ID check: a server may announce different capabilities once the user is
  // logged in, so the list from the greeting may not show ID yet.
  if (!hasCapabilityCode(result.completion)) co_await connection.refreshCapabilities(token);
  // RFC 2971. A refusal fails the login: the caller asked to identify itself.
  if (connection.hasCapability("ID")) co_await connection.execute(ImapCommand("ID").raw(idList(id)), token);
}

asio::awaitable<void> ImapClient::authenticatePrimary(Credentials credentials, ImapIdParameters id,
                                                      CancellationToken token) {
  return runOnStrand(&ImapClient::authenticatePrimaryOnStrand, std::move(credentials), std::move(id), std::move(token));
}

asio::awaitable<void> ImapClient::authenticatePrimaryOnStrand(Credentials credentials, ImapIdParameters id,
                                                              CancellationToken token) {
  // The shared_ptr returned by primary() is a temporary that lives until the end of this full
  // expression, so the connection stays alive across the whole login.
  co_await authenticate(*primary(), credentials, id, token);
  // Stored only after success; a failed login throws above and leaves the earlier credentials in
  // place for additional connections.
  credentials_ = credentials;
}

asio::awaitable<void> ImapClient::login(std::string user, std::string password, ImapIdParameters id,
                                        CancellationToken token) {
  return authenticatePrimary(PasswordCredentials{std::move(user), std::move(password)}, std::move(id), token);
}

asio::awaitable<void> ImapClient::authenticateXOAuth2(std::string user, std::string accessToken, ImapIdParameters id,
                                                      CancellationToken token) {
  return authenticatePrimary(TokenCredentials{std::move(user), std::move(accessToken)}, std::move(id), token);
}

void ImapClient::registerReauthenticationSource(std::string user, ImapAccessTokenSource source) {
  // Posted rather than set here because the caller may be on another thread and reauthentication_
  // is read on the strand. The source takes effect when the handler runs, not when this method
  // returns; the captured self keeps the client alive until then.
  asio::post(strand(), [self = shared_from_this(), user = std::move(user), source = std::move(source)]() mutable {
    self->reauthentication_.emplace(std::move(user), std::move(source));
  });
}

asio::awaitable<std::shared_ptr<ImapConnection>> ImapClient::openAuthenticatedConnection(ImapIdParameters id,
                                                                                         CancellationToken token) {
  return runOnStrand(&ImapClient::openAuthenticatedConnectionOnStrand, std::move(id), std::move(token));
}

// Opens and logs in a further connection beside the primary. The caller owns it; the client holds
// only a weak reference, used to close it on disconnect. The primary need not be open, since only
// the stored credentials or the token source are needed.
asio::awaitable<std::shared_ptr<ImapConnection>> ImapClient::openAuthenticatedConnectionOnStrand(
    ImapIdParameters id, CancellationToken token) {
  // Set by disconnect and cleared by a successful connect, so a late request cannot bring up a
  // connection after the client was shut down.
  if (disconnected_) throw ImapError(ImapErrorKind::connectionClosed, "the client was disconnected");
  // A copy taken before the first co_await, so a login on the primary that finishes meanwhile does
  // not change the credentials halfway through.
  Credentials credentials = credentials_;
  if (std::holds_alternative<std::monostate>(credentials) && !reauthentication_)
    throw ImapError(ImapErrorKind::authenticationFailed, "no credentials: authenticate first");
  std::shared_ptr<ImapConnection> connection = co_await ImapConnection::open(strand(), settings_, token);
  // Forgets connections whose owners have dropped them, so the list does not grow with every
  // connection ever opened.
  std::erase_if(others_, [](const auto& weak) { return weak.expired(); });
  // Registered before the login, so a disconnect that runs while the token or the login is awaited
  // can already close it.
  others_.push_back(connection);
  // A stored password is used as it is. With a stored token, or with nothing stored, the
  // registered source is asked for a fresh token, since the one from the first login may have
  // expired. The fresh token serves this connection only and is not written back to credentials_.
  if (reauthentication_ && !std::holds_alternative<PasswordCredentials>(credentials)) {
    // Copied out before the co_await (g++ 12 rule, async/actor.h).
    std::string user = reauthentication_->first;
    ImapAccessTokenSource source = reauthentication_->second;
    std::string fresh = co_await source(token);
    credentials = TokenCredentials{std::move(user), std::move(fresh)};
  }
  co_await authenticate(*connection, credentials, id, token);
  co_return connection;
}

// The token is ignored: the answer is the list the primary already holds, and no command is sent.
asio::awaitable<std::vector<std::string>> ImapClient::capabilities(CancellationToken) {
  return runOnStrand(&ImapClient::capabilitiesOnStrand);
}

asio::awaitable<std::vector<std::string>> ImapClient::capabilitiesOnStrand() { co_return primary()->capabilities(); }

asio::awaitable<ImapCommandResult> ImapClient::execute(ImapCommand command, CancellationToken token) {
  return runOnStrand(&ImapClient::executeOnStrand, std::move(command), std::move(token));
}

asio::awaitable<ImapCommandResult> ImapClient::executeOnStrand(ImapCommand command, CancellationToken token) {
  // Held in a local so that the connection outlives the wait for the answer; the other methods
  // that name their connection do so for the same reason.
  auto connection = primary();
  co_return co_await connection->execute(command, token);
}

asio::awaitable<ImapNamespaceData> ImapClient::namespaces(CancellationToken token) {
  return runOnStrand(&ImapClient::namespacesOnStrand, std::move(token));
}

asio::awaitable<ImapNamespaceData> ImapClient::namespacesOnStrand(CancellationToken token) {
  auto connection = primary();
  if (!connection->hasCapability("NAMESPACE"))
    throw ImapError(ImapErrorKind::unsupported, "the server does not announce NAMESPACE");
  auto result = co_await connection->execute(ImapCommand("NAMESPACE"), token);
  // The first NAMESPACE answer is taken. A server that completes the command without one has
  // broken the protocol, hence a parse error rather than an empty result.
  for (auto& response : result.untagged)
    if (auto* data = std::get_if<ImapNamespaceData>(&response)) co_return std::move(*data);
  throw ImapError(ImapErrorKind::parseError, "NAMESPACE completed without namespace data");
}

asio::awaitable<std::vector<ImapMailboxListing>> ImapClient::list(std::string reference, std::string pattern,
                                                                  bool specialUse, CancellationToken token) {
  return runOnStrand(&ImapClient::listOnStrand, std::move(reference), std::move(pattern), specialUse, std::move(token));
}

asio::awaitable<std::vector<ImapMailboxListing>> ImapClient::listOnStrand(std::string reference, std::string pattern,
                                                                          bool specialUse, CancellationToken token) {
  auto connection = primary();
  ImapCommand command("LIST");
  command.string(reference).string(pattern);
  if (specialUse) {
    // RFC 6154 section 5.1
    if (!connection->hasCapability("SPECIAL-USE"))
      throw ImapError(ImapErrorKind::unsupported, "the server does not announce SPECIAL-USE");
    command.raw("RETURN (SPECIAL-USE)");
  }
  auto result = co_await connection->execute(std::move(command), token);
  std::vector<ImapMailboxListing> listings;
  for (auto& response : result.untagged) {
    auto* data = std::get_if<ImapListData>(&response);
    if (!data) continue;
    auto display = decodeMailboxName(data->mailbox);
    // The raw name is kept beside the decoded one, and stands in for it when decoding fails. It is
    // copied, not moved: the initialisers run left to right, and the second one still reads
    // data->mailbox.
    listings.push_back({data->mailbox, display.value_or(data->mailbox), std::move(data->attributes), data->delimiter});
  }
  co_return listings;
}

asio::awaitable<ImapMailboxCounts> ImapClient::status(std::string mailbox, CancellationToken token) {
  return runOnStrand(&ImapClient::statusOnStrand, std::move(mailbox), std::move(token));
}

asio::awaitable<ImapMailboxCounts> ImapClient::statusOnStrand(std::string mailbox, CancellationToken token) {
  auto connection = primary();
  auto result = co_await connection->execute(ImapCommand("STATUS").string(mailbox).raw("(MESSAGES UNSEEN)"), token);
  for (auto& response : result.untagged) {
    // The first STATUS answer is used without comparing its mailbox name with the one asked for.
    if (auto* data = std::get_if<ImapStatusData>(&response))
      co_return ImapMailboxCounts{data->item("MESSAGES"), data->item("UNSEEN")};
  }
  throw ImapError(ImapErrorKind::parseError, "STATUS completed without status data");
}

asio::awaitable<ImapSelectedMailbox> ImapClient::select(std::string mailbox, CancellationToken token) {
  return runOnStrand(&ImapClient::selectOnStrand, std::move(mailbox), std::move(token));
}

asio::awaitable<ImapSelectedMailbox> ImapClient::selectOnStrand(std::string mailbox, CancellationToken token) {
  auto connection = primary();
  selected_.reset();  // a failed SELECT leaves no mailbox selected
  auto result = co_await connection->execute(ImapCommand("SELECT").string(mailbox), token);
  ImapSelectedMailbox selected;
  // UIDVALIDITY and UIDNEXT are 32-bit numbers that are never 0 in IMAP, so 0 can stand for a
  // missing or unreadable value. A value such as 4294967296 is turned into 0 rather than cut to
  // its low 32 bits.
  auto number32 = [](const ImapResponseCode& code) {
    auto n = code.number();
    return n && *n <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*n) : 0u;
  };
  // The mailbox's data arrives as separate untagged answers in no fixed order, so each one fills
  // its own field. If a kind is repeated, the last one wins.
  for (auto& response : result.untagged) {
    if (auto* count = std::get_if<ImapMessageCount>(&response)) {
      if (count->kind == ImapMessageCount::Kind::exists) selected.exists = count->number;
    } else if (auto* flags = std::get_if<ImapFlagsData>(&response)) {
      selected.flags = flags->flags;
    } else if (auto* status = std::get_if<ImapUntaggedStatus>(&response); status && status->code) {
      if (status->code->name == "UIDVALIDITY") selected.uidValidity = number32(*status->code);
      if (status->code->name == "UIDNEXT") selected.uidNext = number32(*status->code);
      // The field stays absent when the code is not sent, which allowsFlag treats differently from
      // an empty list.
      if (status->code->name == "PERMANENTFLAGS") selected.permanentFlags = flagList(status->code->arguments);
    }
  }
  // READ-ONLY comes in the tagged completion, not in the untagged answers read above.
  selected.readOnly = result.completion.code && result.completion.code->name == "READ-ONLY";
  // Set only once SELECT has succeeded; addFlags checks flags against this copy and the range
  // fetch takes its size estimate from it.
  selected_ = selected;
  co_return selected;
}

asio::awaitable<void> ImapClient::noop(CancellationToken token) {
  return runOnStrand(&ImapClient::noopOnStrand, std::move(token));
}

asio::awaitable<void> ImapClient::noopOnStrand(CancellationToken token) {
  auto connection = primary();
  co_await connection->execute(ImapCommand("NOOP"), token);
}

// The shared path for commands without a capability check. Call it on the strand: it reads
// primary_ directly.
asio::awaitable<ImapCommandResult> ImapClient::run(ImapCommand command, CancellationToken token) {
  auto connection = primary();
  co_return co_await connection->execute(std::move(command), token);
}

const std::vector<std::string>& ImapClient::summaryHeaderFields() {
  static const std::vector<std::string> fields = {"REFERENCES", "X-TOLVANIC-SNIPPET"};
  return fields;
}

// Built once, on first use, from summaryHeaderFields, so the header names are kept in one place.
// The list ends in "BODY.PEEK[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)])". PEEK matters: a
// plain BODY[...] fetch would mark each listed message as \Seen.
const std::string& ImapClient::summaryFetchItems() {
  static const std::string items = [] {
    std::string fields;
    for (const auto& field : summaryHeaderFields()) fields += (fields.empty() ? "" : " ") + field;
    return "(UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (" + fields + ")])";
  }();
  return items;
}

asio::awaitable<std::vector<std::uint32_t>> ImapClient::searchUidsSince(int year, int month, int day,
                                                                        CancellationToken token) {
  ImapCommand command("UID SEARCH");
  // The date is formatted in the caller's context, before anything reaches the strand. SINCE
  // compares the server's internal date by day and ignores the time; UNDELETED leaves out messages
  // flagged \Deleted.
  command.raw("SINCE " + formatImapDate(year, month, day) + " UNDELETED");
  return runOnStrand(&ImapClient::searchUidsSinceOnStrand, std::move(command), std::move(token));
}

asio::awaitable<std::vector<std::uint32_t>> ImapClient::searchUidsSinceOnStrand(ImapCommand command,
                                                                                CancellationToken token) {
  auto result = co_await run(command, token);
  std::vector<std::uint32_t> uids;
  // A server may split its result over several SEARCH answers, so they are joined. The UIDs keep
  // the server's order and are not sorted here.
  for (auto& response : result.untagged)
    if (auto* search = std::get_if<ImapSearchData>(&response))
      uids.insert(uids.end(), search->numbers.begin(), search->numbers.end());
  co_return uids;
}

// Each FETCH answer becomes a summary as it arrives, so the work overlaps the transfer and no answer is held.
asio::awaitable<std::vector<ImapMessageInfo>> ImapClient::fetchInfos(std::string set,
                                                                     std::function<bool(std::uint32_t)> wanted,
                                                                     std::size_t expected, CancellationToken token) {
  ImapCommand command("UID FETCH");
  command.raw(set).raw(summaryFetchItems());
  std::vector<ImapMessageInfo> infos;
  // Only a size hint; fewer or more answers than expected are handled alike.
  infos.reserve(expected);
  ImapResponseSink summarise = [&infos, &wanted](ImapResponse& response) {
    auto* fetch = std::get_if<ImapFetchData>(&response);
    if (!fetch) return false;
    auto uid = fetch->uid();
    // An answer counts only if its UID was asked for and it carries an envelope. A flag change
    // sent for a wanted message has no envelope and would otherwise add a second, nearly empty
    // summary.
    if (uid && wanted(*uid) && fetch->item("ENVELOPE")) infos.push_back(makeMessageInfo(std::move(*fetch)));
    return true;  // other FETCH data (unsolicited flag changes) is not asked for by anyone here
  };
  auto connection = primary();
  co_await connection->executeStreaming(std::move(command), token, std::move(summarise));
  co_return infos;
}

asio::awaitable<std::vector<ImapMessageInfo>> ImapClient::fetchMessageInfos(std::vector<std::uint32_t> uids,
                                                                            CancellationToken token) {
  return runOnStrand(&ImapClient::fetchMessageInfosOnStrand, std::move(uids), std::move(token));
}

asio::awaitable<std::vector<ImapMessageInfo>> ImapClient::fetchMessageInfosOnStrand(std::vector<std::uint32_t> uids,
                                                                                    CancellationToken token) {
  // Sorted for two readers: compressUidSet and the binary search in wanted. The summaries come
  // back in the order the server answers, not in the order of uids.
  std::vector<std::uint32_t> sorted = uids;
  std::sort(sorted.begin(), sorted.end());
  // An empty set has no valid written form in IMAP, so nothing is sent and no connection is
  // needed.
  if (sorted.empty()) co_return std::vector<ImapMessageInfo>{};
  std::string set = compressUidSet(sorted);
  // named (g++ 12 rule, async/actor.h)
  std::function<bool(std::uint32_t)> wanted = [sorted](std::uint32_t uid) {
    return std::binary_search(sorted.begin(), sorted.end(), uid);
  };
  co_return co_await fetchInfos(std::move(set), std::move(wanted), sorted.size(), token);
}

asio::awaitable<void> ImapClient::fetchMessageInfoBatches(
    std::vector<std::vector<std::uint32_t>> batches,
    std::function<void(std::size_t, std::vector<ImapMessageInfo>)> onBatch, CancellationToken token) {
  return runOnStrand(&ImapClient::fetchMessageInfoBatchesOnStrand, std::move(batches), std::move(onBatch),
                     std::move(token));
}

// Three commands on the wire: while the server answers one, the next waits in its input, and a reader held up for a
// while still finds one more queued.
constexpr std::size_t kPipelineDepth = 3;

// Fetches several UID sets as pipelined commands and hands each set's summaries to onBatch when
// its command completes. The index passed on is the position in batches. Empty sets send nothing
// and get no call, so a caller must not count on one call per set.
asio::awaitable<void> ImapClient::fetchMessageInfoBatchesOnStrand(
    std::vector<std::vector<std::uint32_t>> batches,
    std::function<void(std::size_t, std::vector<ImapMessageInfo>)> onBatch, CancellationToken token) {
  // Each answer goes to the set of its UID, so that answers of commands a server runs side by side stay apart; a UID
  // in several sets belongs to the first. (UID, set) pairs sorted by UID, looked up by halving.
  std::vector<std::pair<std::uint32_t, std::size_t>> batchOf;
  std::vector<ImapCommand> commands;
  // Needed because skipped sets shift the numbering: with sets {5}, {} and {9}, command 1 belongs
  // to batch 2.
  std::vector<std::size_t> commandBatch;  // the batch of each command (empty sets send nothing)
  for (std::size_t i = 0; i < batches.size(); ++i) {
    auto& uids = batches[i];
    if (uids.empty()) continue;
    // Sorts the set in place; batches is this coroutine's own copy.
    std::sort(uids.begin(), uids.end());
    for (auto uid : uids) batchOf.emplace_back(uid, i);
    ImapCommand command("UID FETCH");
    command.raw(compressUidSet(uids)).raw(summaryFetchItems());
    commands.push_back(std::move(command));
    commandBatch.push_back(i);
  }
  // For the sets {5,7} and {7,9} this gives (5,0), (7,0), (7,1), (9,1).
  std::sort(batchOf.begin(), batchOf.end());  // by UID, then by set: a UID's first set comes first
  auto batchOfUid = [&batchOf](std::uint32_t uid) -> std::optional<std::size_t> {
    // The search starts from (uid, 0), the smallest pair a UID can have, so it lands on the UID's
    // first set: 7 finds (7,0), while 8 lands on (9,1), whose UID differs, and gives nothing.
    const auto found = std::lower_bound(batchOf.begin(), batchOf.end(), std::pair<std::uint32_t, std::size_t>(uid, 0));
    if (found == batchOf.end() || found->first != uid) return std::nullopt;
    return found->second;
  };
  // One list per input set, empty ones included, so the set index can be used directly.
  std::vector<std::vector<ImapMessageInfo>> infos(batches.size());
  for (std::size_t i = 0; i < batches.size(); ++i) infos[i].reserve(batches[i].size());
  ImapResponseSink summarise = [&infos, &batchOfUid](ImapResponse& response) {
    auto* fetch = std::get_if<ImapFetchData>(&response);
    if (!fetch) return false;
    const auto uid = fetch->uid();
    const auto batch = uid ? batchOfUid(*uid) : std::nullopt;
    if (batch && fetch->item("ENVELOPE")) infos[*batch].push_back(makeMessageInfo(std::move(*fetch)));
    return true;
  };
  std::exception_ptr failure;
  std::function<bool(std::size_t)> completed = [&](std::size_t command) {
    const std::size_t batch = commandBatch[command];
    // onBatch is foreign code and may throw. The exception is kept and rethrown after the pipeline
    // has ended, because leaving now would abandon answers to commands already on the wire, and
    // the next command would meet them.
    try {
      onBatch(batch, std::move(infos[batch]));
    } catch (...) {
      failure = std::current_exception();
    }
    // False asks for no further commands, either after a failed batch or once the caller has
    // cancelled.
    return !failure && !token.isCancelled();
  };
  // A request cancelled beforehand ends here with nothing sent; past this point cancellation only
  // takes effect between batches.
  token.throwIfCancelled();
  auto connection = primary();
  // The reads go on past a cancellation or a failed batch, up to the end of the commands sent.
  const CancellationToken never;
  co_await connection->executePipelined(std::move(commands), kPipelineDepth, never, std::move(summarise),
                                        std::move(completed));
  // A failure in onBatch takes precedence over a cancellation that came during the same run.
  if (failure) std::rethrow_exception(failure);
  token.throwIfCancelled();
}

asio::awaitable<std::vector<ImapMessageInfo>> ImapClient::fetchMessageInfosInRange(std::uint32_t first,
                                                                                   std::uint32_t last,
                                                                                   CancellationToken token) {
  return runOnStrand(&ImapClient::fetchMessageInfosInRangeOnStrand, first, last, std::move(token));
}

asio::awaitable<std::vector<ImapMessageInfo>> ImapClient::fetchMessageInfosInRangeOnStrand(std::uint32_t first,
                                                                                           std::uint32_t last,
                                                                                           CancellationToken token) {
  // UID 0 does not exist, and IMAP reads a reversed range such as 9:5 as 5:9, so both are refused
  // instead of being sent.
  if (first == 0 || first > last) throw std::invalid_argument("empty UID range");
  std::string set = std::to_string(first) + ":" + std::to_string(last);
  std::function<bool(std::uint32_t)> wanted = [first, last](std::uint32_t uid) { return uid >= first && uid <= last; };
  // At most the selected mailbox's messages answer.
  const std::size_t expected = std::min<std::size_t>(last - first + 1, selected_ ? selected_->exists : 0);
  co_return co_await fetchInfos(std::move(set), std::move(wanted), expected, token);
}

asio::awaitable<std::optional<std::string>> ImapClient::fetchRawMessage(std::uint32_t uid, CancellationToken token) {
  return runOnStrand(&ImapClient::fetchRawMessageOnStrand, uid, std::move(token));
}

asio::awaitable<std::optional<std::string>> ImapClient::fetchRawMessageOnStrand(std::uint32_t uid,
                                                                                CancellationToken token) {
  ImapCommand command("UID FETCH");
  // PEEK keeps the download from marking the message as \Seen. The answer names the item BODY[]
  // without PEEK, which is why that name is looked up below.
  command.raw(std::to_string(uid)).raw("(UID BODY.PEEK[])");
  auto result = co_await run(std::move(command), token);
  for (auto& response : result.untagged) {
    auto* fetch = std::get_if<ImapFetchData>(&response);
    // Skips answers without a UID and those for other messages, which a server may send unasked at
    // any time.
    if (!fetch || fetch->uid() != uid) continue;
    if (const ImapValue* body = fetch->item("BODY[]"); body && body->isString()) co_return body->text;
  }
  // A UID that no longer exists is not an error in IMAP: the command succeeds without data, so the
  // caller gets an absent value.
  co_return std::nullopt;
}

asio::awaitable<void> ImapClient::addFlags(std::uint32_t uid, std::vector<std::string> flags, CancellationToken token) {
  return runOnStrand(&ImapClient::addFlagsOnStrand, uid, std::move(flags), std::move(token));
}

asio::awaitable<void> ImapClient::addFlagsOnStrand(std::uint32_t uid, std::vector<std::string> flags,
                                                   CancellationToken token) {
  std::string list;
  for (const auto& flag : flags) {
    // All flags are checked before anything is sent, so one refused flag means none is stored.
    // Without a selected mailbox on record the check is skipped and the server decides.
    if (selected_ && !selected_->allowsFlag(flag))
      throw ImapError(ImapErrorKind::unsupported, "the mailbox does not keep the flag " + flag);
    list += (list.empty() ? "" : " ") + flag;
  }
  ImapCommand command("UID STORE");
  // "+FLAGS" adds to the flags the message has; a plain "FLAGS" would replace them.
  command.raw(std::to_string(uid)).raw("+FLAGS (" + list + ")");
  co_await run(std::move(command), token);
}

asio::awaitable<void> ImapClient::moveMessage(std::uint32_t uid, std::string destination, CancellationToken token) {
  return runOnStrand(&ImapClient::moveMessageOnStrand, uid, std::move(destination), std::move(token));
}

// Uses MOVE where the server has it, otherwise copies, flags the original as deleted and expunges
// it. The fallback is not atomic: an error after the copy leaves the message in both mailboxes, so
// repeating the call can create a second copy.
asio::awaitable<void> ImapClient::moveMessageOnStrand(std::uint32_t uid, std::string destination,
                                                      CancellationToken token) {
  auto connection = primary();
  const std::string id = std::to_string(uid);
  if (connection->hasCapability("MOVE")) {  // RFC 6851
    co_await connection->execute(ImapCommand("UID MOVE").raw(id).string(destination), token);
    co_return;
  }
  // The copy has to succeed first; if it fails, execute throws and the original is never flagged.
  // SILENT in the next step tells the server not to send the new flags back.
  co_await connection->execute(ImapCommand("UID COPY").raw(id).string(destination), token);
  co_await connection->execute(ImapCommand("UID STORE").raw(id).raw("+FLAGS.SILENT (\\Deleted)"), token);
  if (connection->hasCapability("UIDPLUS")) {  // RFC 4315: expunges only this message
    co_await connection->execute(ImapCommand("UID EXPUNGE").raw(id), token);
    co_return;
  }
  // A plain EXPUNGE also removes whatever another client flagged \Deleted: only run it when this message is the
  // only one flagged. Otherwise it stays flagged here; its copy is already in the destination.
  auto flagged = co_await connection->execute(ImapCommand("UID SEARCH").raw("DELETED"), token);
  std::vector<std::uint32_t> uids;
  for (auto& response : flagged.untagged)
    if (auto* search = std::get_if<ImapSearchData>(&response))
      uids.insert(uids.end(), search->numbers.begin(), search->numbers.end());
  // If the search finds only 17 and 17 was moved, EXPUNGE runs; if it finds 12 and 17, it does
  // not, as 12 would be lost as well.
  if (uids.size() == 1 && uids.front() == uid) co_await connection->execute(ImapCommand("EXPUNGE"), token);
}

asio::awaitable<void> ImapClient::createMailbox(std::string name, CancellationToken token) {
  return runOnStrand(&ImapClient::createMailboxOnStrand, std::move(name), std::move(token));
}

asio::awaitable<void> ImapClient::createMailboxOnStrand(std::string name, CancellationToken token) {
  co_await run(ImapCommand("CREATE").string(name), token);
}

asio::awaitable<bool> ImapClient::isConnected() { return runOnStrand(&ImapClient::isConnectedOnStrand); }

// Reports a missing or dead connection as false instead of throwing as primary() does.
asio::awaitable<bool> ImapClient::isConnectedOnStrand() { co_return primary_ && primary_->isLive(); }

asio::awaitable<void> ImapClient::disconnect() { return runOnStrand(&ImapClient::disconnectOnStrand); }

asio::awaitable<void> ImapClient::disconnectOnStrand() {
  // Set before the first wait, so an additional connection requested during the logout is refused.
  disconnected_ = true;
  selected_.reset();
  // Taken out of the field before logout is awaited, so work that runs on the strand meanwhile
  // finds no primary and fails with connectionClosed instead of writing after LOGOUT.
  auto connection = std::exchange(primary_, nullptr);
  if (connection) co_await connection->logout();
  // Additional connections are closed without a LOGOUT of their own. The list is emptied first,
  // and connections whose owners have already gone are passed over.
  for (auto& weak : std::exchange(others_, {}))
    if (auto other = weak.lock()) other->close();
}

// --- the overloads without a token (they cannot be cancelled) ---

asio::awaitable<void> ImapClient::connect() {
  // Passed on by value, so the returned awaitable does not refer to this local. The same holds for
  // the overloads below.
  const CancellationToken never;
  return connect(never);
}

asio::awaitable<void> ImapClient::login(std::string user, std::string password, ImapIdParameters id) {
  const CancellationToken never;
  return login(std::move(user), std::move(password), std::move(id), never);
}

asio::awaitable<void> ImapClient::authenticateXOAuth2(std::string user, std::string accessToken, ImapIdParameters id) {
  const CancellationToken never;
  return authenticateXOAuth2(std::move(user), std::move(accessToken), std::move(id), never);
}

asio::awaitable<std::vector<std::string>> ImapClient::capabilities() {
  const CancellationToken never;
  return capabilities(never);
}

asio::awaitable<ImapNamespaceData> ImapClient::namespaces() {
  const CancellationToken never;
  return namespaces(never);
}

asio::awaitable<std::vector<ImapMailboxListing>> ImapClient::list(std::string reference, std::string pattern,
                                                                  bool specialUse) {
  const CancellationToken never;
  return list(std::move(reference), std::move(pattern), specialUse, never);
}

asio::awaitable<ImapMailboxCounts> ImapClient::status(std::string mailbox) {
  const CancellationToken never;
  return status(std::move(mailbox), never);
}

asio::awaitable<ImapSelectedMailbox> ImapClient::select(std::string mailbox) {
  const CancellationToken never;
  return select(std::move(mailbox), never);
}

asio::awaitable<void> ImapClient::noop() {
  const CancellationToken never;
  return noop(never);
}

asio::awaitable<std::vector<std::uint32_t>> ImapClient::searchUidsSince(int year, int month, int day) {
  const CancellationToken never;
  return searchUidsSince(year, month, day, never);
}

asio::awaitable<std::vector<ImapMessageInfo>> ImapClient::fetchMessageInfos(std::vector<std::uint32_t> uids) {
  // Without a way to cancel, a caller waits for the whole transfer; for a large set the overload
  // with a token is the one to use.
  const CancellationToken never;
  return fetchMessageInfos(std::move(uids), never);
}

asio::awaitable<std::vector<ImapMessageInfo>> ImapClient::fetchMessageInfosInRange(std::uint32_t first,
                                                                                   std::uint32_t last) {
  const CancellationToken never;
  return fetchMessageInfosInRange(first, last, never);
}

asio::awaitable<std::optional<std::string>> ImapClient::fetchRawMessage(std::uint32_t uid) {
  const CancellationToken never;
  return fetchRawMessage(uid, never);
}

asio::awaitable<void> ImapClient::addFlags(std::uint32_t uid, std::vector<std::string> flags) {
  const CancellationToken never;
  return addFlags(uid, std::move(flags), never);
}

asio::awaitable<void> ImapClient::moveMessage(std::uint32_t uid, std::string destination) {
  const CancellationToken never;
  return moveMessage(uid, std::move(destination), never);
}

asio::awaitable<void> ImapClient::createMailbox(std::string name) {
  const CancellationToken never;
  return createMailbox(std::move(name), never);
}

asio::awaitable<ImapCommandResult> ImapClient::execute(ImapCommand command) {
  const CancellationToken never;
  return execute(std::move(command), never);
}

asio::awaitable<std::shared_ptr<ImapConnection>> ImapClient::openAuthenticatedConnection(ImapIdParameters id) {
  // The connection returned is still closed by disconnect, even though the opening itself cannot
  // be cancelled through a token.
  const CancellationToken never;
  return openAuthenticatedConnection(std::move(id), never);
}

}  // namespace tolvanic
