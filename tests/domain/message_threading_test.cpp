/*
 * Tests how messages are grouped into conversations by the identifiers they carry, and how message
 * bodies are read and written as JSON. Threading normalises identifiers, joins messages of one
 * account that share one, directly or through others, and drops duplicate copies. Messages then
 * run oldest first and conversations newest first. Fixed tables cover the single rules, while a
 * randomised test compares the groups with a separate breadth-first search and repeats them on
 * shuffled input.
 */
#include "domain/message_threading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <queue>
#include <random>
#include <set>

#include "common/json.h"
#include "domain/message_body.h"

namespace tolvanic {
namespace {

const Uuid kA = *Uuid::parse("AAAAAAAA-0000-4000-8000-00000000000A");
const Uuid kB = *Uuid::parse("BBBBBBBB-0000-4000-8000-00000000000B");
// The text of kA in lower case, because conversation identifiers spell the account that way.
const std::string kAccountA = "aaaaaaaa-0000-4000-8000-00000000000a";

// Holds the parts that matter for threading, with defaults for the rest. Designated initialisers
// must name the fields in the order declared here, so moving a field breaks the tables below.
struct M {
  Uuid account = kA;
  std::string path = "INBOX";
  std::uint32_t uid = 1;
  double at = 0;
  std::optional<std::string> messageID;
  std::optional<std::string> inReplyTo;
  std::vector<std::string> references;
};

MessageSummary make(const M& m) {
  MessageSummary s;
  s.key = MessageKey(MailboxKey(m.account, MailboxNamespaceKind::personal, m.path), 1, m.uid);
  // The subject is the same for all messages, so grouping by subject would merge unrelated ones
  // and fail the tests.
  s.subject = "same subject";
  s.senderAddress = "x@example.org";
  s.receivedAt = Timestamp::fromReferenceSeconds(m.at);
  s.messageID = m.messageID;
  s.inReplyTo = m.inReplyTo;
  s.references = m.references;
  return s;
}

std::vector<std::uint32_t> uids(const std::vector<MessageSummary>& messages) {
  std::vector<std::uint32_t> out;
  for (const auto& m : messages) out.push_back(m.key.uid());
  return out;
}

// Keeps both the order of the groups and the order inside each, so an expected value checks
// sorting as well as membership.
std::vector<std::vector<std::uint32_t>> groupedUIDs(const std::vector<MessageSummary>& input) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const auto& group : MessageThreading::groupMessages(input)) out.push_back(uids(group));
  return out;
}

using Groups = std::vector<std::vector<std::uint32_t>>;

TEST(MessageThreadingTest, EmptyInputs) {
  EXPECT_TRUE(MessageThreading::conversations({}).empty());
  const auto lone = make({.uid = 5, .messageID = "<a@x>"});
  // The selected message is returned even when the candidates do not contain it.
  EXPECT_EQ(MessageThreading::conversationMessages(lone, {}), std::vector<MessageSummary>{lone});
}

TEST(MessageThreadingTest, ReplyJoinsWhateverCaseAndBlanksButNotWithoutBrackets) {
  // The root's identifier matches the reply once blanks are trimmed and case is folded. Without
  // angle brackets the text does not match, so message 3 stays alone; its group comes first
  // because time 30 is later than 20.
  const auto root = make({.uid = 1, .at = 10, .messageID = "  <ROOT@Example.ORG>\t"});
  const auto reply = make({.uid = 2, .at = 20, .messageID = "<r1@x>", .inReplyTo = "<root@example.org>"});
  const auto bare = make({.uid = 3, .at = 30, .messageID = "<r2@x>", .inReplyTo = "root@example.org"});
  EXPECT_EQ(groupedUIDs({root, reply, bare}), (Groups{{3}, {1, 2}}));
}

TEST(MessageThreadingTest, Table) {
  struct Row {
    const char* name;
    std::vector<M> input;
    Groups expected;
  };
  // Groups are listed by their newest message, latest first. A parent that is not in the input
  // still links its replies, and a message may refer to itself or form a loop. A messageID of
  // blanks counts as none, and so does one with a line break inside, even if two messages carry
  // the same text. In the duplicate row, "<a@x>" and "<A@X>" are one message: uid 9 comes first in
  // the input and stays, uid 1 is dropped, and the reply joins uid 9.
  const std::vector<Row> rows = {
      {"accounts never meet",
       {{.account = kA, .uid = 1, .at = 1, .messageID = "<same@x>"},
        {.account = kB, .uid = 2, .at = 2, .messageID = "<same@x>"}},
       {{2}, {1}}},
      {"transitive through references",
       {{.uid = 1, .at = 1, .messageID = "<a@x>"},
        {.uid = 2, .at = 2, .messageID = "<b@x>"},
        {.uid = 3, .at = 3, .messageID = "<c@x>", .references = {"<a@x>", "<b@x>"}}},
       {{1, 2, 3}}},
      {"replies sharing only a missing parent join",
       {{.uid = 1, .at = 1, .messageID = "<r1@x>", .references = {"<gone@x>"}},
        {.uid = 2, .at = 2, .messageID = "<r2@x>", .inReplyTo = "<gone@x>"}},
       {{1, 2}}},
      {"no identifiers never merge, subjects play no part",
       {{.uid = 1, .at = 5}, {.uid = 2, .at = 5}, {.uid = 3, .at = 5, .messageID = "  "}},
       {{1}, {2}, {3}}},
      {"identifier with a line break inside is ignored",
       {{.uid = 1, .at = 1, .messageID = "<a\r\nb@x>"}, {.uid = 2, .at = 2, .messageID = "<a\r\nb@x>"}},
       {{2}, {1}}},
      {"loop in references ends",
       {{.uid = 1, .at = 1, .messageID = "<a@x>", .references = {"<b@x>", "<a@x>"}},
        {.uid = 2, .at = 2, .messageID = "<b@x>", .references = {"<a@x>", "<b@x>"}},
        {.uid = 3, .at = 3, .messageID = "<c@x>", .inReplyTo = "<c@x>", .references = {"<c@x>"}}},
       {{3}, {1, 2}}},
      {"duplicate copies: first in input order survives",
       {{.path = "[Gmail]/All Mail", .uid = 9, .at = 1, .messageID = "<a@x>"},
        {.path = "INBOX", .uid = 1, .at = 1, .messageID = "<A@X>"},
        {.uid = 2, .at = 2, .inReplyTo = "<a@x>"}},
       {{9, 2}}},
      {"equal times order by key id",
       {{.path = "INBOX", .uid = 100, .at = 7, .messageID = "<a@x>"},
        {.path = "INBOX", .uid = 99, .at = 7, .inReplyTo = "<a@x>"}},
       {{100, 99}}},  // "...|100" sorts before "...|99" as text
  };
  for (const auto& row : rows) {
    std::vector<MessageSummary> input;
    for (const auto& m : row.input) input.push_back(make(m));
    EXPECT_EQ(groupedUIDs(input), row.expected) << row.name;
  }
}

TEST(MessageThreadingTest, ConversationIdentifiers) {
  // Without References the name comes from the message's own identifier, trimmed and in lower
  // case.
  const auto lone = make({.uid = 1, .at = 1, .messageID = " <Lone@X.org> "});
  EXPECT_EQ(MessageThreading::conversations({lone}).front().id, "conversation:" + kAccountA + ":<lone@x.org>");

  // With no identifier at all, the id of the message key takes its place, which keeps such
  // conversations apart.
  const auto noIDs = make({.path = "Archive", .uid = 4, .at = 1});
  EXPECT_EQ(MessageThreading::conversations({noIDs}).front().id, "conversation:" + kAccountA + ":" + noIDs.key.id());

  // Named after the first valid References entry from the oldest message on.
  const auto root = make({.uid = 1, .at = 1, .messageID = "<root@x>"});
  // The blank entry is skipped and "<ROOT@x>" is taken in normalised form, ahead of "<mid@x>". The
  // input has the reply first, so the oldest message must be found by time, not by position.
  const auto reply = make({.uid = 2, .at = 2, .messageID = "<r@x>", .references = {" ", "<ROOT@x>", "<mid@x>"}});
  EXPECT_EQ(MessageThreading::conversations({reply, root}).front().id, "conversation:" + kAccountA + ":<root@x>");
}

TEST(MessageThreadingTest, ConversationOrderNewestFirstTiesById) {
  // Two conversations tie at time 9 and fall back to their identifiers as text, so abe precedes
  // zed although zed comes first in the input.
  const auto old = make({.uid = 1, .at = 1, .messageID = "<old@x>"});
  const auto zed = make({.uid = 2, .at = 9, .messageID = "<zed@x>"});
  const auto abe = make({.uid = 3, .at = 9, .messageID = "<abe@x>"});
  const auto conversations = MessageThreading::conversations({old, zed, abe});
  ASSERT_EQ(conversations.size(), 3u);
  EXPECT_EQ(conversations[0].id, "conversation:" + kAccountA + ":<abe@x>");
  EXPECT_EQ(conversations[1].id, "conversation:" + kAccountA + ":<zed@x>");
  EXPECT_EQ(conversations[2].id, "conversation:" + kAccountA + ":<old@x>");
}

TEST(MessageThreadingTest, ConversationMessagesKeepsTheSelectedCopy) {
  const auto inboxCopy = make({.path = "INBOX", .uid = 1, .at = 1, .messageID = "<a@x>"});
  const auto allMailCopy = make({.path = "All Mail", .uid = 7, .at = 1, .messageID = "<a@x>"});
  const auto reply = make({.uid = 2, .at = 2, .inReplyTo = "<a@x>"});
  const auto otherAccount = make({.account = kB, .uid = 3, .at = 3, .inReplyTo = "<a@x>"});
  const auto unrelated = make({.uid = 4, .at = 4, .messageID = "<z@x>"});
  // The inbox copy precedes the other copy here, so keeping the first duplicate would give uid 1
  // for both selections. The selected copy has to win instead: selecting uid 7 yields 7 and 2. The
  // reply in the other account stays out although it names the same identifier.
  const std::vector<MessageSummary> candidates = {inboxCopy, allMailCopy, reply, otherAccount, unrelated};

  EXPECT_EQ(uids(MessageThreading::conversationMessages(allMailCopy, candidates)), (std::vector<std::uint32_t>{7, 2}));
  EXPECT_EQ(uids(MessageThreading::conversationMessages(inboxCopy, candidates)), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(uids(MessageThreading::conversationMessages(unrelated, candidates)), (std::vector<std::uint32_t>{4}));
}

// Brute force: components of "shares a valid identifier within one account" by BFS.
std::set<std::set<std::uint32_t>> componentsByBfs(const std::vector<MessageSummary>& input) {
  // Collects the normalised identifiers of one message, leaving out those that
  // normalizedIdentifier rejects. Normalising is thus shared with the tested code, and what is
  // checked independently is the joining.
  auto tokens = [](const MessageSummary& s) {
    std::set<std::string> out;
    auto add = [&](const std::optional<std::string>& raw) {
      if (raw) {
        if (auto t = MessageThreading::normalizedIdentifier(*raw)) out.insert(*t);
      }
    };
    add(s.messageID);
    add(s.inReplyTo);
    for (const auto& r : s.references) add(r);
    return out;
  };
  const std::size_t n = input.size();
  std::vector<std::set<std::string>> tokenSets;
  for (const auto& s : input) tokenSets.push_back(tokens(s));
  std::vector<bool> visited(n, false);
  std::set<std::set<std::uint32_t>> components;
  for (std::size_t start = 0; start < n; ++start) {
    if (visited[start]) continue;
    std::set<std::uint32_t> component;
    std::queue<std::size_t> queue;
    queue.push(start);
    // Marked when queued, not when taken out, so a message reachable from several others enters
    // the queue once.
    visited[start] = true;
    while (!queue.empty()) {
      const std::size_t i = queue.front();
      queue.pop();
      component.insert(input[i].key.uid());
      for (std::size_t j = 0; j < n; ++j) {
        // Messages of different accounts are never neighbours, even with equal identifiers.
        if (visited[j] || input[j].key.mailbox().accountID() != input[i].key.mailbox().accountID()) continue;
        // A message with no valid identifier shares nothing and ends up as a component of its own.
        const bool shares = std::any_of(tokenSets[i].begin(), tokenSets[i].end(),
                                        [&](const std::string& t) { return tokenSets[j].count(t) > 0; });
        if (shares) {
          visited[j] = true;
          queue.push(j);
        }
      }
    }
    components.insert(component);
  }
  return components;
}

TEST(MessageThreadingTest, RandomisedComponentsMatchBruteForceAndIgnoreInputOrder) {
  std::mt19937 random(4242);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // Gives identifier n in varying spelling. Upper case and outer blanks normalise back to the same
  // identifier; a line break inside or an empty text makes it invalid. The last two replace the
  // whole string, so they undo the earlier changes.
  auto variant = [&](int n) {
    std::string id = "<m" + std::to_string(n) + "@host>";
    if (pick(0, 2) == 0) std::transform(id.begin(), id.end(), id.begin(), ::toupper);
    if (pick(0, 3) == 0) id = " \t" + id + "\n";
    if (pick(0, 15) == 0) id = "<m" + std::to_string(n) + "\n@host>";  // invalid
    if (pick(0, 15) == 0) id = "";
    return id;
  };
  for (int round = 0; round < 60; ++round) {
    const int count = pick(1, 50);
    std::vector<MessageSummary> input;
    for (int i = 0; i < count; ++i) {
      M m;
      m.account = pick(0, 3) == 0 ? kB : kA;
      // Uids are unique over both accounts, because the components are compared as sets of bare
      // uids.
      m.uid = static_cast<std::uint32_t>(i + 1);
      // Six possible times for up to 50 messages give many ties, which tests the tie-breaking.
      m.at = pick(0, 5);
      if (pick(0, 4) != 0) m.messageID = "<m" + std::to_string(i) + "@host>";  // unique: no duplicates
      // Numbers run up to count + 10 while messages are numbered from 0 to count - 1, so some
      // references name parents that are not in the input, and some name the message itself.
      if (pick(0, 2) == 0) m.inReplyTo = variant(pick(0, count + 10));
      for (int r = pick(0, 3); r > 0; --r) m.references.push_back(variant(pick(0, count + 10)));
      input.push_back(make(m));
    }

    const auto conversations = MessageThreading::conversations(input);
    std::set<std::set<std::uint32_t>> found;
    std::size_t total = 0;
    for (const auto& c : conversations) {
      const auto list = uids(c.messages);
      found.insert(std::set<std::uint32_t>(list.begin(), list.end()));
      total += list.size();
      EXPECT_TRUE(std::is_sorted(c.messages.begin(), c.messages.end(),
                                 [](const auto& a, const auto& b) { return a.receivedAt < b.receivedAt; }));
    }
    // Needed beside the set comparison: a group returned twice would vanish in the set of sets,
    // but it would raise the total above the input size.
    EXPECT_EQ(total, input.size()) << "round " << round;
    EXPECT_EQ(found, componentsByBfs(input)) << "round " << round;

    std::set<std::string> ids;
    for (const auto& c : conversations) ids.insert(c.id);
    EXPECT_EQ(ids.size(), conversations.size()) << "identifiers are unique, round " << round;

    auto shuffled = input;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // Compares whole conversations, including their order and that of their messages, so ties must
    // be settled by identifiers and not by input position. No identifier is duplicated here, so
    // there is no copy whose survival could depend on the order.
    EXPECT_EQ(MessageThreading::conversations(shuffled), conversations) << "round " << round;
  }
}

TEST(MessageBodyTest, JsonForms) {
  // The inbox name is folded to "INBOX" whatever its case, and a key made without uidValidity gets
  // 0.
  const MessageBody body(kA, "iNbOx", 42, std::nullopt, "hello");
  EXPECT_EQ(body.key, MessageKey(MailboxKey(kA, MailboxNamespaceKind::personal, "INBOX"), 42));
  EXPECT_EQ(body.key.uidValidity(), 0u);

  // The older form of a body names its account, so the key gets the real one and lacks just the
  // uidValidity.
  const auto legacy = decodeJson<MessageBody>(
      R"({"accountID":"AAAAAAAA-0000-4000-8000-00000000000A","mailboxPath":"Inbox","uid":42,"textBody":"hello"})");
  EXPECT_EQ(legacy, body);
  EXPECT_EQ(legacy.key.mailbox().rawMailboxPath(), "INBOX");
  EXPECT_EQ(decodeJson<MessageBody>(encodeJson(legacy)), body);
  // Writing a body read in the older form yields the nested key. The old path field is gone, and
  // the absent HTML part leaves no key.
  EXPECT_NE(encodeJson(legacy).find("\"key\""), std::string::npos);
  EXPECT_EQ(encodeJson(legacy).find("htmlBody"), std::string::npos);
  EXPECT_EQ(encodeJson(legacy).find("mailboxPath"), std::string::npos);

  // Failing input: no mailbox path, a negative uid, and a null "key", which is an error even
  // though the older fields are complete.
  EXPECT_THROW(decodeJson<MessageBody>(R"({"accountID":"AAAAAAAA-0000-4000-8000-00000000000A","uid":1})"),
               DecodingError);
  EXPECT_THROW(
      decodeJson<MessageBody>(R"({"accountID":"AAAAAAAA-0000-4000-8000-00000000000A","mailboxPath":"x","uid":-1})"),
      DecodingError);
  EXPECT_THROW(decodeJson<MessageBody>(
                   R"({"key":null,"accountID":"AAAAAAAA-0000-4000-8000-00000000000A","mailboxPath":"x","uid":1})"),
               DecodingError);
  // An empty HTML body is not the same as an absent one.
  EXPECT_NE(MessageBody(kA, "INBOX", 42, "", "hello"), body);
}

}  // namespace
}  // namespace tolvanic
