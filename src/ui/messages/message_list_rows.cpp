/*
 * Turns a flat list of messages into the sections and rows of the message list and writes the time
 * text of each row. build threads messages into conversations, sorts them, lets one message stand
 * for each and files its row under a date group; on request it also records which items went to
 * which row. Day boundaries, formatters and finished texts sit in a cache that MessageListTimeText
 * makes on first use. Its const methods change that cache, so two threads must not use one object
 * at once. The last two functions decide whether rows name recipients, an answer build takes as a
 * flag.
 */
#include "ui/messages/message_list_rows.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "common/text.h"
#include "domain/message_threading.h"
#include "ui/mainwindow/account_pane_content.h"
#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

// True when the text holds something besides white space and line breaks. Most names are ASCII: a visible ASCII
// character decides without decoding the text.
bool hasVisibleText(std::string_view text) {
  for (const char c : text) {
    // A byte from 0x80 up belongs to a multi-byte UTF-8 character, which may itself be white space
    // such as a no-break space, so the decision is left to trimming the whole text.
    if (static_cast<unsigned char>(c) >= 0x80) return !trimWhitespaceAndNewlines(text).empty();
    if (c != ' ' && (c < '\t' || c > '\r')) return true;
  }
  return false;
}

}  // namespace

// A display name is returned as it stands, with any spaces around it, while the address is
// trimmed. A name made of spaces alone counts as absent and falls through to the address.
std::string MessageListRowModel::senderText(const std::optional<std::string>& displayName, std::string_view address) {
  if (displayName && hasVisibleText(*displayName)) return *displayName;
  std::string trimmed = trimWhitespaceAndNewlines(address);
  if (!trimmed.empty()) return trimmed;
  return L10n::localized("(unknown)");
}

// These strings are identifiers, not titles: MessageListEntry::identity builds section identities
// from them, so they must stay distinct and must not depend on the language.
std::string_view rawValue(MessageListDateGroup group) {
  switch (group) {
    case MessageListDateGroup::today:
      return "today";
    case MessageListDateGroup::yesterday:
      return "yesterday";
    case MessageListDateGroup::earlier:
      return "earlier";
  }
  return "earlier";
}

std::string dateGroupTitle(MessageListDateGroup group) {
  switch (group) {
    case MessageListDateGroup::today:
      return L10n::localized("Today");
    case MessageListDateGroup::yesterday:
      return L10n::localized("Yesterday");
    case MessageListDateGroup::earlier:
      break;
  }
  return L10n::localized("Earlier");
}

// The day calendar and the formatters of one time text. ICU objects are not shared between threads.
struct MessageListTimeText::Formatters {
  // ICU returns a usable zone even for an unknown ID (it then behaves as GMT), so `zone` can be
  // dereferenced at once. ICU calls do nothing when `status` already holds a failure, so a failed
  // calendar leaves the generator empty too. Users of either member test it for null first.
  Formatters(const std::string& timeZoneID, const std::string& localeID)
      : zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID))), locale(localeID.c_str()) {
    UErrorCode status = U_ZERO_ERROR;
    // Days and years are Gregorian in the zone; the formatters keep the locale's own calendar.
    calendar = std::make_unique<icu::GregorianCalendar>(*zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) calendar.reset();
    generator.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) generator.reset();
  }

  // The day boundaries around one reference moment, in milliseconds since 1970: decisions become comparisons.
  struct Frame {
    double now = 0;
    double yesterdayStart = 0;
    double todayStart = 0;
    double tomorrowStart = 0;
    double yearStart = 0;
    double nextYearStart = 0;
    std::string yesterdayText;
  };

  // Moves by calendar days, not by 24 hours, so the result stays at local midnight across clock
  // changes: on a day of 23 hours the next start lies 82,800,000 ms later, not 86,400,000. The
  // shared calendar is set afresh on entry, so nothing carries over from earlier calls. It must
  // exist, which dateGroup and text check before they ask for a frame.
  double startOfDay(double unixMilliseconds, int dayOffset) {
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(unixMilliseconds, status);
    if (dayOffset != 0) calendar->add(UCAL_DATE, dayOffset, status);
    for (auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) calendar->set(field, 0);
    return calendar->getTime(status);
  }

  const Frame& frameFor(double nowMilliseconds) {
    // build passes one `now` for all its rows, so the calendar work is done once per build.
    // Another moment overwrites the frame, and references returned earlier then show the new
    // values.
    if (frame && frame->now == nowMilliseconds) return *frame;
    Frame made;
    made.now = nowMilliseconds;
    made.todayStart = startOfDay(nowMilliseconds, 0);
    made.tomorrowStart = startOfDay(nowMilliseconds, 1);
    made.yesterdayStart = startOfDay(nowMilliseconds, -1);
    UErrorCode status = U_ZERO_ERROR;
    // Starting from today's midnight means that only the day has to change: day 1 of the year at
    // 00:00 is the start of the year. That moment must be read before the calendar is moved on by
    // one year, which gives the exclusive end of the range.
    calendar->setTime(made.todayStart, status);
    calendar->set(UCAL_DAY_OF_YEAR, 1);
    made.yearStart = calendar->getTime(status);
    calendar->add(UCAL_YEAR, 1, status);
    made.nextYearStart = calendar->getTime(status);
    made.yesterdayText = L10n::localized("Yesterday");
    frame = std::move(made);
    if (texts.size() > 100'000) texts.clear();  // the texts do not depend on the moment; only bound their number
    return *frame;
  }

  // The local day (or minute) a moment falls in, as a key for texts already written.
  std::int64_t localUnit(double unixMilliseconds, double unitMilliseconds) {
    std::int32_t raw = 0;
    std::int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The `false` says that the moment is given in UTC, not in local time.
    zone->getOffset(unixMilliseconds, false, raw, daylight, status);
    return static_cast<std::int64_t>(std::floor((unixMilliseconds + raw + daylight) / unitMilliseconds));
  }

  // Returns null when ICU can't make the formatter; the failure is not stored, so the next call
  // tries again. Without a generator the skeleton itself serves as the pattern.
  icu::SimpleDateFormat* formatter(std::string_view skeleton) {
    const std::string key(skeleton);
    if (auto found = bySkeleton.find(key); found != bySkeleton.end()) return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(key);
    if (generator) pattern = generator->getBestPattern(pattern, status);
    auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    // A new formatter works in the process's default zone, so without this line its texts could
    // disagree with the day boundaries.
    made->setTimeZone(*zone);
    return bySkeleton.emplace(key, std::move(made)).first->second.get();
  }

  std::unique_ptr<icu::TimeZone> zone;
  icu::Locale locale;
  std::unique_ptr<icu::Calendar> calendar;
  std::unique_ptr<icu::DateTimePatternGenerator> generator;
  std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> bySkeleton;
  std::optional<Frame> frame;
  std::map<std::pair<char, std::int64_t>, std::string> texts;  // by skeleton tag and local minute or day
};

MessageListTimeText::MessageListTimeText(std::string timeZoneID, std::string localeID)
    : timeZoneID_(std::move(timeZoneID)), localeID_(std::move(localeID)) {}
// Defined here because destroying the unique_ptr needs the complete Formatters type, which the
// header only declares.
MessageListTimeText::~MessageListTimeText() = default;
// A copy takes the two identifiers and makes its own formatters when first used, so it can go to
// another thread. No move operations are declared, so moving an object copies it as well.
MessageListTimeText::MessageListTimeText(const MessageListTimeText& other)
    : timeZoneID_(other.timeZoneID_), localeID_(other.localeID_) {}
MessageListTimeText& MessageListTimeText::operator=(const MessageListTimeText& other) {
  if (this != &other) {
    timeZoneID_ = other.timeZoneID_;
    localeID_ = other.localeID_;
    // The cached formatters, frame and texts belong to the old zone and locale; they are made
    // again on next use.
    formatters_.reset();
  }
  return *this;
}

MessageListTimeText::Formatters& MessageListTimeText::formatters() const {
  if (!formatters_) formatters_ = std::make_unique<Formatters>(timeZoneID_, localeID_);
  return *formatters_;
}

namespace {

double unixMilliseconds(Timestamp timestamp) { return timestamp.unixSeconds() * 1000.0; }

}  // namespace

// The ranges include their start and exclude their end, so midnight belongs to the day it begins.
// A date from tomorrow on matches neither range and is filed under earlier, as is every date when
// there is no calendar.
MessageListDateGroup MessageListTimeText::dateGroup(Timestamp date, Timestamp now) const {
  auto& formatters = this->formatters();
  if (!formatters.calendar) return MessageListDateGroup::earlier;
  const auto& frame = formatters.frameFor(unixMilliseconds(now));
  const double at = unixMilliseconds(date);
  if (at >= frame.todayStart && at < frame.tomorrowStart) return MessageListDateGroup::today;
  if (at >= frame.yesterdayStart && at < frame.todayStart) return MessageListDateGroup::yesterday;
  return MessageListDateGroup::earlier;
}

std::string MessageListTimeText::format(Timestamp date, std::string_view skeleton) const {
  auto& formatters = this->formatters();
  icu::SimpleDateFormat* formatter = formatters.formatter(skeleton);
  if (!formatter) return {};
  icu::UnicodeString text;
  formatter->format(unixMilliseconds(date), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::string MessageListTimeText::text(Timestamp date, Timestamp now) const {
  const MessageListDateGroup group = dateGroup(date, now);
  auto& formatters = this->formatters();
  // Without a calendar the current year is unknown, so the year is always written.
  if (!formatters.calendar) return format(date, "yMMMd");
  const auto& frame = formatters.frameFor(unixMilliseconds(now));
  // Yesterday is answered before the year is looked at, so on the first day of a year the day
  // before still reads "Yesterday".
  if (group == MessageListDateGroup::yesterday) return frame.yesterdayText;
  // A list holds many messages of one minute or one day: each text is written once.
  const double at = unixMilliseconds(date);
  const bool today = group == MessageListDateGroup::today;
  const bool sameYear = at >= frame.yearStart && at < frame.nextYearStart;
  // The tag keeps minute numbers apart from day numbers, and texts without a year apart from texts
  // with one. A day cached as 'd' is looked up as 'y' once the year has turned, so the old text
  // without its year is not reused.
  const char tag = today ? 't' : sameYear ? 'd' : 'y';
  const std::int64_t unit = formatters.localUnit(at, today ? 60'000.0 : 86'400'000.0);
  // 15:05:10 and 15:05:50 today share one minute key, so the second lookup finds the first text.
  // format does not touch `texts`, so `found` stays valid while it runs.
  auto [found, added] = formatters.texts.try_emplace({tag, unit});
  if (added) found->second = format(date, today ? "jm" : sameYear ? "MMMd" : "yMMMd");
  return found->second;
}

namespace {

std::string badgeInitial(const std::string& name) {
  if (name.empty()) return "?";
  return fullUpper(graphemePrefix(name, 1));
}

}  // namespace

std::vector<MessageListSection> MessageListSection::build(const std::vector<AggregatedMessageItem>& items,
                                                          bool oldestFirst, bool showsRecipients,
                                                          bool showsAccountBadge, const MessageListTimeText& timeText,
                                                          Timestamp now, MessageListMembership* membership) {
  std::unordered_map<std::string, std::size_t> byKey;
  byKey.reserve(items.size());
  std::vector<MessageSummary> summaries;
  summaries.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Positions are kept by key because the conversations hold only summaries, while the account
    // is in the item. When a key occurs twice, the first position is kept.
    byKey.try_emplace(items[i].summary.key.id(), i);
    summaries.push_back(items[i].summary);
  }
  auto conversations = MessageThreading::groupMessages(summaries);
  // The sort and the loop below call front() and back(), which need at least one message.
  conversations.erase(std::remove_if(conversations.begin(), conversations.end(),
                                     [](const auto& conversation) { return conversation.empty(); }),
                      conversations.end());
  // Reads front() as the oldest message and back() as the newest, so it relies on groupMessages
  // returning them in that order. With conversations received at {10, 50} and {20}, the first
  // leads either way: 50 > 20 newest first, 10 < 20 oldest first. Ties keep the order of
  // groupMessages.
  std::stable_sort(conversations.begin(), conversations.end(), [oldestFirst](const auto& a, const auto& b) {
    if (oldestFirst)
      return a.front().receivedAt.secondsSinceReferenceDate < b.front().receivedAt.secondsSinceReferenceDate;
    return a.back().receivedAt.secondsSinceReferenceDate > b.back().receivedAt.secondsSinceReferenceDate;
  });

  // Both arrays are indexed by the numeric value of MessageListDateGroup, so a new group needs a
  // larger size here and in the loop over the sections. Their entries are added in step, which
  // keeps a row and its members at the same index.
  std::vector<MessageListRowModel> grouped[3];
  std::vector<std::vector<std::size_t>> groupedMembers[3];
  for (const auto& conversation : conversations) {
    const MessageSummary& representing = oldestFirst ? conversation.front() : conversation.back();
    const std::string id = representing.key.id();
    const auto found = byKey.find(id);
    if (found == byKey.end()) continue;
    const AggregatedMessageItem& item = items[found->second];
    MessageListRowModel row;
    // One unread, starred or attachment-bearing message is enough to set the flag for the row.
    for (const auto& message : conversation) {
      row.isUnread = row.isUnread || !message.isRead;
      row.isStarred = row.isStarred || message.isStarred;
      row.hasAttachments = row.hasAttachments || message.hasAttachments;
    }
    const auto& summary = item.summary;
    if (showsRecipients && summary.recipientSummary && hasVisibleText(*summary.recipientSummary)) {
      row.partyText = trimWhitespaceAndNewlines(*summary.recipientSummary);
    } else {
      row.partyText = MessageListRowModel::senderText(summary.senderDisplayName, summary.senderAddress);
    }
    row.key = summary.key;
    // The identity is that of the representing message. When a newer message joins a conversation
    // in a newest-first list, the row gets another identity, and MessageListRowsModel removes the
    // old row and inserts a new one.
    row.stableID = id;
    row.subject = summary.subject;
    row.snippet = summary.snippet;
    row.timeText = timeText.text(summary.receivedAt, now);
    row.conversationMessageCount = std::max<int>(1, static_cast<int>(conversation.size()));
    if (showsAccountBadge) {
      row.accountBadge =
          MessageListAccountBadge{item.account.id, item.account.presentedName, badgeInitial(item.account.presentedName),
                                  avatarColorIndex(item.account.id)};
    }
    const auto group = static_cast<int>(timeText.dateGroup(summary.receivedAt, now));
    grouped[group].push_back(std::move(row));
    if (membership) {
      std::vector<std::size_t> members;
      members.reserve(conversation.size());
      for (const auto& message : conversation) {
        if (const auto member = byKey.find(message.key.id()); member != byKey.end()) members.push_back(member->second);
      }
      groupedMembers[group].push_back(std::move(members));
    }
  }

  std::vector<MessageListSection> sections;
  const MessageListDateGroup newestOrder[] = {MessageListDateGroup::today, MessageListDateGroup::yesterday,
                                              MessageListDateGroup::earlier};
  // Oldest first walks the groups backwards: i = 0 gives index 2, earlier.
  for (int i = 0; i < 3; ++i) {
    const MessageListDateGroup group = newestOrder[oldestFirst ? 2 - i : i];
    auto& rows = grouped[static_cast<int>(group)];
    if (rows.empty()) continue;
    sections.push_back({group, std::move(rows)});
    // Added only after empty groups are skipped, so the section index here equals the one in the
    // result. The list is appended to, so the caller must pass a membership whose itemsOfRow is
    // empty.
    if (membership) membership->itemsOfRow.push_back(std::move(groupedMembers[static_cast<int>(group)]));
  }
  if (membership) {
    // Inverts itemsOfRow. An item that no row counts, such as a later duplicate of a key, keeps
    // `none` as its section.
    membership->placeOfItem.assign(items.size(), {});
    for (std::size_t section = 0; section < membership->itemsOfRow.size(); ++section) {
      for (std::size_t row = 0; row < membership->itemsOfRow[section].size(); ++row) {
        for (const std::size_t item : membership->itemsOfRow[section][row]) {
          membership->placeOfItem[item] = {section, row};
        }
      }
    }
  }
  return sections;
}

// Several entries can share one path. Of two, one canonical entry gives its role; if neither or
// both are canonical, the choice is open and nothing is returned. An entry that is alone on its
// path counts even when it is not canonical.
std::optional<MailboxRole> messageListCatalogRole(const MailboxKey& key,
                                                  const std::map<Uuid, CachedMailboxCatalog>& catalogs) {
  const auto catalog = catalogs.find(key.accountID());
  if (catalog == catalogs.end()) return std::nullopt;
  std::vector<const MailboxDescriptor*> samePath;
  for (const auto& mailbox : catalog->second.mailboxes) {
    if (textEquals(mailbox.key.rawMailboxPath(), key.rawMailboxPath())) samePath.push_back(&mailbox);
  }
  const auto canonical = std::count_if(samePath.begin(), samePath.end(),
                                       [](const MailboxDescriptor* mailbox) { return mailbox->isCanonicalForRole; });
  if (canonical == 1) {
    return (*std::find_if(samePath.begin(), samePath.end(),
                          [](const MailboxDescriptor* mailbox) { return mailbox->isCanonicalForRole; }))
        ->role;
  }
  if (samePath.size() == 1) return samePath.front()->role;
  return std::nullopt;
}

// A target without a physical key is judged by its aggregate role. A mailbox whose role can't be
// found gives false, so its rows name the sender.
bool messageListShowsRecipients(const MailboxTarget& target, const std::map<Uuid, CachedMailboxCatalog>& catalogs) {
  if (const MailboxKey* key = target.physicalKey()) {
    const auto role = messageListCatalogRole(*key, catalogs);
    return role == MailboxRole::sent || role == MailboxRole::drafts;
  }
  const auto role = target.aggregateRole();
  return role == AggregatableMailboxRole::sent || role == AggregatableMailboxRole::drafts;
}

}  // namespace tolvanic
