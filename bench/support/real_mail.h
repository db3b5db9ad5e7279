/*
 * Builds raw internet messages from fixed word tables and a seeded generator, to fill a mail
 * server with varied mail. realMailbox() picks a target size and a receipt time for each message
 * and hands both to one Writer, which puts the headers together first, spends what is left of the
 * size on text and an optional table, and wraps these in MIME parts. The free functions turn
 * dates, header text and part bodies into the form they have in transit. The Writer's random
 * choices share one generator, so the number and order of draws shape all that follows.
 */
#pragma once
// A mailbox of mail as it arrives in a real inbox, for the benchmarks that seed a server: a few hundred senders (some
// written often, names in several scripts as encoded words), personal mail, threads of replies with their references,
// newsletters and notices with their list and signature headers, multipart bodies (text and HTML, some with a text
// attachment), quoted-printable and base64 parts, the Received, DKIM and authentication headers a receiving server
// adds, read and flagged marks. Sizes spread evenly over the logarithm between 1 KB and 100 KB (a median near 10 KB,
// a mean near 21 KB); every message is plain text data. Equal arguments give equal mailboxes.

#include <time.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "support/dovecot_server.h"

namespace tolvanic {

namespace real_mail {

// The order matters here and in lastNames: person() favours the first eight first names and the
// first five last names, so moving an entry changes who writes often.
inline const char* const firstNames[] = {"Anna",    "Ben",   "Chloé", "David", "Emma",   "Felix",  "Grace", "Hiro",
                                         "Ingrid",  "Jonas", "Karim", "Lena",  "Marco",  "Nadia",  "Oskar", "Priya",
                                         "Quentin", "Rosa",  "Søren", "Tomás", "Ursula", "Viktor", "Wen",   "Yusuf"};
inline const char* const lastNames[] = {"Andersen", "Becker",   "Costa",   "Dubois", "Eriksson", "Fischer",
                                        "García",   "Hoffmann", "Ivanova", "Jensen", "Kowalski", "Lindqvist",
                                        "Müller",   "Nakamura", "Okafor",  "Peters", "Rossi",    "Schmidt"};
// message() uses the first three for newsletters and draws the domains of references with a
// literal 8, so the table needs at least eight entries.
inline const char* const domains[] = {"example.com",      "example.org",     "example.net",       "mail.example.test",
                                      "corp.example.com", "uni.example.edu", "studio.example.io", "shop.example.de"};
inline const char* const lists[] = {"weekly-digest", "release-notes",     "community",
                                    "offers",        "security-announce", "product-updates"};
// alternative() puts these into HTML without escaping and table() into CSV without quoting, so an
// entry must not hold <, >, & or a comma. The accented ones give quotedPrintable() bytes to
// encode.
inline const char* const words[] = {
    "the",      "meeting",  "about",    "project",  "budget",   "next",     "week",   "review",  "draft",  "please",
    "thanks",   "attached", "report",   "figures",  "quarter",  "schedule", "travel", "invoice", "team",   "update",
    "question", "customer", "release",  "notes",    "before",   "after",    "Friday", "Monday",  "office", "call",
    "agenda",   "summary",  "contract", "delivery", "feedback", "changes",  "we",     "could",   "should", "will",
    "have",     "been",     "send",     "share",    "version",  "final",    "plan",   "time",    "and",    "for",
    "with",     "our",      "your",     "a",        "to",       "of",       "in",     "on",      "is",     "it",
    "that",     "this",     "café",     "naïve",    "Grüße",    "résumé"};
inline const char* const subjects[] = {
    "Budget for the next quarter", "Meeting notes",    "Your invoice is ready", "Travel plans for March",
    "Draft contract for review",   "Lunch on Friday?", "Release 4.2 is out",    "Photos from the weekend",
    "Question about the delivery", "Weekly summary",   "Team offsite agenda",   "Security notice for your account",
    "Feedback on the proposal",    "Schedule change",  "Résumé and references", "Quarterly figures"};

// RFC 5322's date form of `at`, in UTC.
inline std::string mailDate(std::chrono::system_clock::time_point at) {
  const time_t seconds = std::chrono::system_clock::to_time_t(at);
  tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  // The zone can be the literal +0000 because gmtime_r filled the parts in UTC. %a and %b follow
  // the locale and give the English names the format needs in the C locale.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  return text;
}

// Text outside ASCII goes in a header as one encoded word.
inline std::string headerText(const std::string& text) {
  // Read as unsigned, since a plain char may be signed and would then never reach 0x80. One such
  // byte gets the whole text encoded, a leading "Re: " included.
  for (unsigned char c : text) {
    if (c >= 0x80) return "=?UTF-8?B?" + base64Encode(text) + "?=";
  }
  return text;
}

// Base64 in lines of 76.
inline std::string base64Lines(const std::string& bytes) {
  const std::string encoded = base64Encode(bytes);
  std::string out;
  // substr stops at the end of the string, so the last line may be shorter. It ends in CRLF too,
  // which lets message() write the closing boundary straight after it.
  for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
  return out;
}

// Quoted-printable of text lines already under 76 bytes: only the bytes outside ASCII and "=" are written as codes.
inline std::string quotedPrintable(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The equals sign opens a code, so it has to be coded itself: charset= in the markup becomes
    // charset=3D, and é (bytes C3 A9) becomes =C3=A9. CR and LF pass through as real line breaks.
    if (c >= 0x80 || c == '=') {
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

class Writer {
 public:
  explicit Writer(unsigned seed) : random_(seed) {}

  // Composes message `n`. `head` ends without a blank line, because each form of `body` opens with
  // its own Content-Type header and the blank line that closes the headers. Some draws happen only
  // for certain kinds of mail, so a draw added or removed here changes the rest of this message
  // and the ones after it.
  DovecotServer::SeededMessage message(int n, std::chrono::system_clock::time_point receivedAt, std::size_t size) {
    // One draw splits the mail: 0 to 24 is a newsletter, 25 to 59 a reply, 60 to 99 neither.
    const int kind = pick(100);
    const bool newsletter = kind < 25;
    const bool reply = !newsletter && kind < 60;
    const bool attachment = !newsletter && pick(100) < 20;
    const bool html = newsletter || pick(100) < 50;
    // Three divides the number of lists, six, so a list keeps its domain: n = 4 and n = 10 both
    // give security-announce at example.org.
    const std::string fromDomain = newsletter ? domains[n % 3] : domains[pick(std::size(domains))];
    const std::string from = newsletter ? std::string("Newsletter") : person();
    const std::string fromAddress =
        newsletter ? std::string(lists[n % std::size(lists)]) + "@" + fromDomain : localPart(from) + "@" + fromDomain;
    const std::string messageID = "<" + hexWord(16) + "." + std::to_string(n) + "@" + fromDomain + ">";
    std::string subject = subjects[pick(std::size(subjects))];
    if (reply) subject = (pick(4) == 0 ? "Re: Re: " : "Re: ") + subject;
    if (newsletter) subject = std::string(lists[n % std::size(lists)]) + ": " + subject;

    std::string head;
    head += "Return-Path: <" + (newsletter ? "bounce-" + hexWord(8) + "@" + fromDomain : fromAddress) + ">\r\n";
    head += "Delivered-To: bob@example.test\r\n";
    const int hops = 2 + pick(3);
    // Servers add their Received header on top, so the newest comes first: hop 0 carries the
    // receipt time, hop 1 one second less.
    for (int hop = 0; hop < hops; ++hop) {
      const int octet = 1 + pick(250);
      head += "Received: from mx" + std::to_string(hop) + "." + fromDomain + " (mx" + std::to_string(hop) + "." +
              fromDomain + " [198.51.100." + std::to_string(octet) + "])\r\n\tby mx.example.test (Postfix) with " +
              "ESMTPS id " + hexWord(10) + "\r\n\tfor <bob@example.test>; " +
              mailDate(receivedAt - std::chrono::seconds(hop)) + "\r\n";
    }
    head += "Authentication-Results: mx.example.test;\r\n\tdkim=pass header.d=" + fromDomain +
            ";\r\n\tspf=pass smtp.mailfrom=" + fromDomain + ";\r\n\tdmarc=pass header.from=" + fromDomain + "\r\n";
    if (newsletter || pick(2) == 0) {
      // Random bytes in the lengths of real values: a SHA-256 body hash has 32, and 256 bytes of
      // signature make 344 base64 characters, folded into four lines of 70 and one of 64. The
      // white space that opens a folded line marks it as part of the same header.
      head += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=" + fromDomain +
              "; s=s2026;\r\n\th=from:to:subject:date:message-id:mime-version;\r\n\tbh=" + base64Encode(bytes(32)) +
              ";\r\n\tb=";
      const std::string signature = base64Encode(bytes(256));
      for (std::size_t i = 0; i < signature.size(); i += 70) head += (i ? "\r\n\t " : "") + signature.substr(i, 70);
      head += "\r\n";
    }
    // Sent 5 to 124 seconds before receipt, which stays earlier than the oldest Received stamp:
    // with four hops that is 3 seconds back.
    head += "Date: " + mailDate(receivedAt - std::chrono::seconds(5 + pick(120))) + "\r\n";
    head += "From: " + (newsletter ? "\"" + std::string(lists[n % std::size(lists)]) + "\"" : headerText(from)) + " <" +
            fromAddress + ">\r\n";
    head += "To: Bob Example <bob@example.test>";
    for (int more = pick(3); more > 0; --more) head += ",\r\n " + nameAndAddress();
    head += "\r\n";
    if (!newsletter && pick(4) == 0) head += "Cc: " + nameAndAddress() + "\r\n";
    head += "Subject: " + headerText(subject) + "\r\n";
    head += "Message-ID: " + messageID + "\r\n";
    if (reply) {
      // One to six ids, folded one to a line. They are freshly drawn and do not name other
      // messages of this mailbox.
      const int depth = 1 + pick(6);
      std::string references;
      for (int i = 0; i < depth; ++i)
        references += (i ? "\r\n " : "") + ("<" + hexWord(12) + "@" + domains[pick(8)] + ">");
      // The last reference is the message being answered, so In-Reply-To takes the text from the
      // last "<" on.
      head += "In-Reply-To: " + references.substr(references.rfind('<')) + "\r\n";
      head += "References: " + references + "\r\n";
    }
    if (newsletter) {
      head += "List-Id: <" + std::string(lists[n % std::size(lists)]) + "." + fromDomain + ">\r\n";
      head += "List-Unsubscribe: <https://" + fromDomain + "/unsubscribe/" + hexWord(24) + ">\r\n";
      head += "Precedence: bulk\r\n";
    } else {
      head += pick(2) == 0 ? "User-Agent: Mozilla Thunderbird\r\n" : "X-Mailer: Apple Mail (2.3774)\r\n";
    }
    head += "MIME-Version: 1.0\r\n";

    std::string attached;
    if (attachment) attached = table(std::max<std::size_t>(600, size / 4));
    // The test comes before the subtraction because the sizes are unsigned and would wrap round.
    // `size` is a target, not a limit: small messages get room 0 and still their greeting and
    // closing, and the table counts here with its raw length, a quarter less than its base64 form.
    const std::size_t room = size > head.size() + attached.size() ? size - head.size() - attached.size() : 0;
    // With HTML the text is written twice, once plain and once as markup, so each copy gets half
    // the room.
    const std::string text = paragraphs(html ? room / 2 : room);
    std::string body = html ? alternative(text) : textPart(text);
    if (attachment) {
      const std::string boundary = "mixed-" + hexWord(12);
      // The text so far goes in whole, with its own headers, as the first part. The prefixes
      // "mixed-" and "alt-" keep the outer and inner boundaries apart.
      body = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\nThis is a multi-part message.\r\n--" +
             boundary + "\r\n" + body + "\r\n--" + boundary +
             "\r\nContent-Type: text/csv; charset=utf-8; name=\"figures.csv\"\r\nContent-Disposition: attachment; " +
             "filename=\"figures.csv\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(attached) + "--" +
             boundary + "--\r\n";
    }
    // The letters are added in alphabetical order, as Maildir file names require. R is drawn only
    // for read mail, while F may also fall on unread mail.
    std::string flags;
    const bool read = pick(100) < 70;
    if (pick(100) < 4) flags += "F";
    if (read && pick(100) < 15) flags += "R";
    if (read) flags += "S";
    return {head + body, receivedAt, flags};
  }

 private:
  // Gives 0 to below - 1 and moves the generator on by one step; `below` must not be 0.
  int pick(std::size_t below) { return static_cast<int>(random_() % below); }

  std::string person() {
    // Two in three messages come from forty people who write often.
    const std::size_t first = pick(3) < 2 ? pick(8) : pick(std::size(firstNames));
    const std::size_t last = pick(3) < 2 ? pick(5) : pick(std::size(lastNames));
    return std::string(firstNames[first]) + " " + lastNames[last];
  }

  // Bytes outside ASCII are dropped, not transliterated, to keep the address plain: "Chloé García"
  // becomes chlo.garca.
  std::string localPart(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
      if (c == ' ')
        out += '.';
      else if (c < 0x80)
        out += static_cast<char>(std::tolower(c));
    }
    return out;
  }

  std::string nameAndAddress() {
    const std::string name = person();
    return headerText(name) + " <" + localPart(name) + "@" + domains[pick(std::size(domains))] + ">";
  }

  std::string hexWord(int length) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) out += hex[pick(16)];
    return out;
  }

  std::string bytes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>(pick(256));
    return out;
  }

  // Lines of words under 64 bytes (room for the codes of quoted-printable), in paragraphs, up to `size` bytes.
  std::string paragraphs(std::size_t size) {
    std::string out = "Hello,\r\n\r\n";
    std::string line;
    // Checked before each word, so the text passes `size` by up to a word and the closing lines.
    while (out.size() + line.size() < size) {
      const std::string word = words[pick(std::size(words))];
      // The 1 is the space before the word: a line of 58 bytes still takes a word of five and
      // reaches 64, one of 59 is written out and the word opens the next.
      if (line.size() + word.size() + 1 > 64) {
        out += line + "\r\n";
        line.clear();
        if (pick(6) == 0) out += "\r\n";
      }
      line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\r\n\r\nBest regards\r\n";
  }

  // Adds whole rows until `size` is reached, so the result may run over by part of a row. Days
  // stop at 28 to exist in every month.
  std::string table(std::size_t size) {
    std::string out = "date,item,amount\r\n";
    while (out.size() < size) {
      out += "2026-" + std::to_string(1 + pick(12)) + "-" + std::to_string(1 + pick(28)) + "," +
             words[pick(std::size(words))] + "," + std::to_string(pick(100000)) + "." + std::to_string(pick(100)) +
             "\r\n";
    }
    return out;
  }

  std::string textPart(const std::string& text) {
    if (pick(2) == 0)
      return "Content-Type: text/plain; charset=utf-8; format=flowed\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
    return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           quotedPrintable(text);
  }

  // The plain part comes first because multipart/alternative lists its forms from the simplest to
  // the richest, and readers show the last one they support.
  std::string alternative(const std::string& text) {
    const std::string boundary = "alt-" + hexWord(12);
    std::string markup =
        "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">\r\n<style>p{margin:0 0 1em}</style></head>\r\n"
        "<body>\r\n<p>";
    for (char c : text) {
      // CR is dropped and LF writes the whole line end again after the tag, so a CRLF in the text
      // becomes one <br> and one CRLF.
      if (c == '\r') continue;
      markup += c == '\n' ? std::string("<br>\r\n") : std::string(1, c);
    }
    markup += "</p>\r\n</body></html>\r\n";
    return "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n" +
           textPart(text) + "\r\n--" + boundary +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           quotedPrintable(markup) + "\r\n--" + boundary + "--\r\n";
  }

  std::mt19937 random_;
};

}  // namespace real_mail

// `count` messages received two minutes apart back from now (10,000 span 14 days), the newest first.
inline std::vector<DovecotServer::SeededMessage> realMailbox(int count, unsigned seed = 49) {
  std::vector<DovecotServer::SeededMessage> out;
  real_mail::Writer writer(seed);
  // Sizes have a generator of their own, so a change to the draws in Writer leaves the sequence of
  // sizes as it was.
  std::mt19937 sizes(seed);
  std::uniform_real_distribution<double> exponent(3.0, 5.0);
  const auto now = std::chrono::system_clock::now();
  for (int i = 1; i <= count; ++i) {
    // A uniform exponent makes each factor of ten equally likely: 3.5 gives 3162 bytes, and half
    // the sizes lie below 10,000.
    const auto size = static_cast<std::size_t>(std::pow(10.0, exponent(sizes)));
    out.push_back(writer.message(i, now - std::chrono::minutes(2) * i, size));
  }
  return out;
}

}  // namespace tolvanic
