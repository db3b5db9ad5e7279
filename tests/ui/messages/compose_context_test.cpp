// The compose request builders: subject prefixes, plain and quoted bodies, bare addresses, threading, the reply-all
// recipients and the forward block.
#include <gtest/gtest.h>

#include "mailproto/imap_message.h"
#include "ui/messages/compose_context.h"

namespace tolvanic {
namespace {

// Made once per run and shared by the fixtures, so tests compare against this constant and never
// against a literal.
const Uuid accountID = Uuid::random();

// The message's own ID, m2, is deliberately absent from its references, so a reply has something
// to append; tests that need another state change the returned copy.
MessageSummary summary(std::string subject = "Plans", std::string sender = "Ann <ann@example.net>") {
  MessageSummary s;
  s.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 7, 42);
  s.subject = std::move(subject);
  s.senderAddress = std::move(sender);
  s.messageID = "<m2@example.net>";
  s.references = {"<m0@example.net>", "<m1@example.net>"};
  return s;
}

// Takes the text first, while MessageBody takes the HTML first, hence the swapped arguments. The
// key equals that of summary(), so body and summary describe the same message.
MessageBody body(std::optional<std::string> text, std::optional<std::string> html = std::nullopt) {
  return MessageBody(summary().key, std::move(html), std::move(text));
}

// The subject is trimmed, then prefixed unless it already begins with that same prefix and a
// colon, in either case of letters.
TEST(ComposeContext, SubjectPrefixes) {
  struct Case {
    const char* prefix;
    const char* subject;
    const char* expected;
  };
  // Only the requested prefix counts as present: "Fw: Plans" still gains "Fwd: ", and "Re Plans"
  // gains "Re: " because it has no colon. An existing prefix keeps its spelling, as "RE:Plans"
  // does, and a blank subject stays empty instead of becoming a lone prefix.
  const Case cases[] = {
      {"Re", "  Plans \n", "Re: Plans"},
      {"Re", "Fwd: Plans", "Re: Fwd: Plans"},
      {"Fwd", "Fw: Plans", "Fwd: Fw: Plans"},
      {"Re", "RE:Plans", "RE:Plans"},
      {"Re", "Re Plans", "Re: Re Plans"},
      {"Re", " \n\t", ""},
      {"Fwd", "fwd: x", "fwd: x"},
      {"Re", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeContext::prefixedSubject(c.prefix, c.subject), c.expected) << c.subject;
}

TEST(ComposeContext, PlainAndQuotedBodies) {
  EXPECT_EQ(ComposeContext::plainBody(std::nullopt), std::nullopt);
  // A missing body quotes to an empty string, without the two leading line breaks that the quotes
  // below start with.
  EXPECT_EQ(ComposeContext::quotedBody(std::nullopt), "");
  // One quoted line per line of text: the break that ends the last line quotes nothing, nor do blank lines after it.
  // A CR LF pair is one line break; every other separator counts on its own.
  const struct {
    const char* text;
    const char* quoted;
  } quotes[] = {
      {"Hi\n\nBye\n", "\n\n> Hi\n>\n> Bye"},
      {"Hi\n\nBye", "\n\n> Hi\n>\n> Bye"},
      {"Hi\r\n\r\nBye\r\n", "\n\n> Hi\n>\n> Bye"},
      {"Hi\rBye\r", "\n\n> Hi\n> Bye"},
      {"Hi\u2029", "\n\n> Hi"},
      {"Hi\n\n\n", "\n\n> Hi"},
      {"Hi\r\n\r\n", "\n\n> Hi"},
      {"\nHi\n", "\n\n>\n> Hi"},
      {"a\r\nb\u2028c\r\rd\n\re", "\n\n> a\n> b\n> c\n>\n> d\n>\n> e"},
  };
  // The last row has seven lines: CR LF after a is one break, CR CR after c leaves one blank line,
  // and LF CR after d is two breaks, so it leaves another. A blank line becomes ">" with no
  // trailing space, and a leading one is kept.
  for (const auto& q : quotes) EXPECT_EQ(ComposeContext::quotedBody(body(q.text)), q.quoted) << q.text;
  // A blank text body falls back to the HTML one, flattened to one line.
  const auto html = body("\n  \n", "<p>Hi&nbsp;there</p>\n<p>Bye</p>");
  EXPECT_EQ(ComposeContext::plainBody(html), "Hi there Bye");
  EXPECT_EQ(ComposeContext::quotedBody(html), "\n\n> Hi there Bye");
  // Entity decoding is narrow: the lower-case nbsp above turned into a space, while the upper-case
  // form and the ampersand entity pass through unchanged.
  EXPECT_EQ(ComposeContext::plainBody(body(std::nullopt, "<p>A&NBSP;B &amp; C</p>")), "A&NBSP;B &amp; C");
  // HTML that is blank once its tags are gone counts as no body at all, not as an empty string.
  EXPECT_EQ(ComposeContext::plainBody(body(std::nullopt, "<p> </p>")), std::nullopt);
  // Leading and trailing blank lines of a text body stay.
  EXPECT_EQ(ComposeContext::plainBody(body("\nHi\n\n")), "\nHi\n\n");
}

TEST(ComposeContext, BareAddresses) {
  struct Case {
    const char* address;
    const char* expected;
  };
  // The text between the angle brackets wins and is trimmed, so a comma in the quoted name or a
  // tail after the bracket does no harm. Empty brackets give an empty address; without a closing
  // bracket the whole trimmed input comes back.
  const Case cases[] = {{" ann@example.net ", "ann@example.net"},
                        {"Ann <ann@example.net>", "ann@example.net"},
                        {"\"Doe, Jane\" < jane@example.net > tail", "jane@example.net"},
                        {"<>", ""},
                        {"Broken <ann@example.net ", "Broken <ann@example.net"}};
  for (const auto& c : cases) EXPECT_EQ(ComposeContext::bareAddress(c.address), c.expected) << c.address;
}

TEST(ComposeContext, ReplyKeepsTheSenderAndThreads) {
  const auto s = summary();
  const auto reply = ComposeContext::reply(s, body("Hi"));
  EXPECT_EQ(reply.mode, ComposeContext::Mode::reply);
  EXPECT_EQ(reply.lockedFromAccountID, accountID);
  // A plain reply keeps the display name, whereas reply-all reduces its recipients to bare
  // addresses.
  EXPECT_EQ(reply.prefillTo, "Ann <ann@example.net>");
  EXPECT_EQ(reply.prefillSubject, "Re: Plans");
  EXPECT_EQ(reply.prefillBody, "\n\n> Hi");
  EXPECT_EQ(reply.inReplyTo, "<m2@example.net>");
  // The thread grows by the answered message's ID, placed last after the references it already
  // carried.
  EXPECT_EQ(reply.references, (std::vector<std::string>{"<m0@example.net>", "<m1@example.net>", "<m2@example.net>"}));

  auto known = summary();
  // Here m2 is already listed, though not last: nothing is appended, and neither the order nor the
  // duplicate m0 is tidied.
  known.references = {"<m2@example.net>", "<m0@example.net>", "<m0@example.net>"};
  EXPECT_EQ(ComposeContext::reply(known, std::nullopt).references, known.references);
  auto anonymous = summary(" ");
  // With no message ID there is nothing to reply to, but the older references still carry over, so
  // the thread is not lost.
  anonymous.messageID.reset();
  const auto bare = ComposeContext::reply(anonymous, std::nullopt);
  EXPECT_EQ(bare.inReplyTo, std::nullopt);
  EXPECT_EQ(bare.references, anonymous.references);
  EXPECT_EQ(bare.prefillSubject, "");
  EXPECT_EQ(bare.prefillBody, "");
  // Every context is a request of its own.
  EXPECT_NE(ComposeContext::reply(s, std::nullopt), ComposeContext::reply(s, std::nullopt));
}

// Candidates are the sender first, then the others in order; each is reduced to its bare address,
// dropped if empty, a repeat or one's own, and the rest are joined with a comma and a space.
TEST(ComposeContext, ReplyAllRecipients) {
  struct Case {
    const char* name;
    std::string sender;
    std::vector<std::string> others;
    // May carry a display name, since it is compared by bare address and without regard to case;
    // when it is absent nobody is filtered out.
    std::optional<std::string> own;
    std::string expected;
  };
  const Case cases[] = {
      {"case-insensitive duplicates keep the first spelling",
       "Ann <Ann@Example.net>",
       {"ANN@EXAMPLE.NET", "bob@example.net"},
       std::nullopt,
       "Ann@Example.net, bob@example.net"},
      {"own address left out, also as sender",
       "me@example.org",
       {"Bob <bob@example.net>", "Me <ME@example.org>"},
       "Me <me@example.org>",
       "bob@example.net"},
      {"blank and empty-bracket candidates give nothing",
       "<>",
       {" ", "Cat <cat@example.net"},
       std::nullopt,
       "Cat <cat@example.net"},
      {"only oneself", "me@example.org", {}, "me@example.org", ""},
  };
  for (const auto& c : cases) {
    auto s = summary("Plans", c.sender);
    s.replyAllRecipients = c.others;
    const auto context = ComposeContext::replyAll(s, std::nullopt, c.own);
    EXPECT_EQ(context.prefillTo, c.expected) << c.name;
    EXPECT_EQ(context.mode, ComposeContext::Mode::replyAll);
    EXPECT_EQ(context.inReplyTo, "<m2@example.net>");
  }
}

TEST(ComposeContext, ForwardCarriesTheHeaderBlockAndNoThreading) {
  const auto forward = ComposeContext::forward(summary(" Plans "), body("Line one\nLine two"));
  EXPECT_EQ(forward.mode, ComposeContext::Mode::forward);
  EXPECT_EQ(forward.lockedFromAccountID, accountID);
  EXPECT_EQ(forward.prefillTo, "");
  EXPECT_EQ(forward.prefillSubject, "Fwd: Plans");
  // The block quotes the subject untrimmed, hence the two spaces before Plans, although the new
  // subject line above is trimmed. The body follows after one blank line and without quote marks.
  EXPECT_EQ(forward.prefillBody,
            "\n\n---------- Forwarded ----------\nFrom: Ann <ann@example.net>\nSubject:  Plans \n\nLine one\nLine two");
  // The summary does have an ID and references, so these checks show that a forward drops them and
  // starts a new thread.
  EXPECT_EQ(forward.inReplyTo, std::nullopt);
  EXPECT_TRUE(forward.references.empty());
  // Without a body the block ends right after the subject label, with no blank line behind it.
  EXPECT_EQ(ComposeContext::forward(summary(""), std::nullopt).prefillBody,
            "\n\n---------- Forwarded ----------\nFrom: Ann <ann@example.net>\nSubject: ");
}

// Mail as it arrives, with CR LF line ends, decoded by the reader's own MIME decoding: a reply quotes each blank line
// once and a forward carries the lines as they read.
TEST(ComposeContext, MailWithCrLfLineEndsQuotesAndForwardsLineForLine) {
  const std::string mail =
      "From: Ann <ann@example.net>\r\n"
      "To: Bob <bob@example.org>\r\n"
      "Subject: Plans\r\n"
      "Message-ID: <m2@example.net>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "Hi Bob,\r\n"
      "\r\n"
      "the plans are ready. Caf=C3=A9 at ten?\r\n"
      "\r\n"
      "\r\n"
      "Ann\r\n";
  const ImapDecodedMessage decoded = decodeMessage(mail);
  // Asserted, not merely expected, because the next lines dereference the optional.
  ASSERT_TRUE(decoded.textBody);
  // Guards the premise: if decoding already turned CR LF into LF, the checks below would pass
  // without testing the line-end handling.
  ASSERT_NE(decoded.textBody->find("\r\n"), std::string::npos) << "the decoded text keeps the mail's line ends";
  const MessageBody crlf = body(decoded.textBody);
  // The two blank lines before the signature give two ">" lines, and the break after Ann gives
  // none.
  EXPECT_EQ(ComposeContext::reply(summary(), crlf).prefillBody,
            "\n\n> Hi Bob,\n>\n> the plans are ready. Caf\u00e9 at ten?\n>\n>\n> Ann");
  // The forward turns CR LF into LF but keeps the final break after Ann, which the reply's quote
  // leaves out.
  EXPECT_EQ(ComposeContext::forward(summary(), crlf).prefillBody,
            "\n\n---------- Forwarded ----------\nFrom: Ann <ann@example.net>\nSubject: Plans\n\n"
            "Hi Bob,\n\nthe plans are ready. Caf\u00e9 at ten?\n\n\nAnn\n");
}

}  // namespace
}  // namespace tolvanic
