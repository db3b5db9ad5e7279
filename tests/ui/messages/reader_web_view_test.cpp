// The reader's web view in a real engine on an X server (Xvfb): scripts, link clicks (against a loopback canary that
// counts every connection), large documents and the load-only-when-changed rule. The hostile corpus is in
// reader_canary_test.cpp.
#include "ui/messages/reader_web_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QPainter>
#include <QScreen>
#include <QVariant>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEnginePage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "app/text_contrast.h"
#include "support/connection_canary.h"
#include "ui/messages/reader_test_text.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_view.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic {
namespace {

void settle(int milliseconds) { QTest::qWait(milliseconds); }

using reader_test::htmlBody;
using reader_test::replaceAll;

// Two messages, the earlier one with a body; the later one's body is the test's.
std::vector<MailWorkspaceConversationMessage> earlierAndLater() {
  std::vector<MailWorkspaceConversationMessage> conversation(2);
  for (std::uint32_t i = 0; i < 2; ++i) {
    MessageSummary& summary = conversation[i].summary;
    summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, i + 1);
    summary.senderAddress = i == 0 ? "alice@example.org" : "bob@example.org";
    summary.receivedAt = Timestamp::fromUnixSeconds(1767225600 + 3600 * i);
  }
  conversation[0].body = htmlBody("<p>An earlier message.</p>");
  return conversation;
}

class ReaderWebView : public ::testing::Test {
 protected:
  ReaderWebView() {
    view.resize(800, 600);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setOnOpenLink([this](const QUrl& url) { handedOut.push_back(url); });
  }

  // Loads the document and waits for the view to have finished it (a load the page ended on its own, a form sent
  // off before, is not the document's), then lets late requests happen.
  bool show(const std::string& document, bool dark = false, std::string_view paper = {}) {
    view.showDocument(MessageDetailDocument::withAppearance(document, dark, paper));
    const bool loaded = QTest::qWaitFor([&] { return view.hasFinishedLoading(); }, 120000);
    settle(300);
    return loaded;
  }

  std::string plainText() {
    std::optional<QString> text;
    QEventLoop loop;  // a nested loop: polling with sleeps would slow every round trip to the engine
    view.page()->toPlainText([&](const QString& value) {
      text = value;
      loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!text) loop.exec();
    EXPECT_TRUE(text.has_value());
    return text.value_or(QString()).toStdString();
  }

  // The value of a script run beside the page's own (which never runs scripts).
  QVariant evaluate(const QString& script) {
    std::optional<QVariant> result;
    QEventLoop loop;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
      result = value;
      loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!result) loop.exec();
    EXPECT_TRUE(result.has_value()) << "no answer from the page";
    return result.value_or(QVariant());
  }

  // What the window shows once the engine has drawn the page as it stands now: a mark of a colour not drawn before is
  // put in a corner of the page, and the window is read until it shows the mark, twice in a row alike. The mark is
  // blacked out in the picture returned.
  QImage drawn() {
    ++marks_;
    const QColor colour(40 + marks_ % 200, 200 - marks_ % 200, 90);
    const QVariantList at =
        evaluate(QStringLiteral("(() => { let mark = document.getElementById('test-drawn-mark');"
                                "  if (!mark) { mark = document.createElement('div'); mark.id = 'test-drawn-mark';"
                                "    mark.style.cssText = 'position: fixed; right: 0; bottom: 0; width: 6px;"
                                "      height: 6px; z-index: 2147483647'; document.documentElement.appendChild(mark); }"
                                "  mark.style.background = '%1'; const box = mark.getBoundingClientRect();"
                                "  return [box.left, box.top]; })()")
                     .arg(colour.name()))
            .toList();
    EXPECT_EQ(at.size(), 2) << "no mark on the page";
    const QRect mark = at.size() == 2 ? QRect(int(at[0].toDouble()), int(at[1].toDouble()), 6, 6) : QRect();
    QImage last;
    QImage marked;
    bool settled = false;
    for (int round = 0; round < 600 && !settled; ++round) {
      settle(100);
      last = view.screen()->grabWindow(view.winId()).toImage();
      const bool shown = !mark.isEmpty() && last.pixelColor(mark.center()) == colour;
      settled = shown && last == marked;
      marked = shown ? last : QImage();
    }
    EXPECT_TRUE(settled) << "the page was never drawn with its mark";
    QPainter(&last).fillRect(mark, Qt::black);
    return last;
  }

  QApplication& app = webEngineApp();
  MailWebView view;
  std::vector<QUrl> handedOut;
  int marks_ = 0;
};

TEST_F(ReaderWebView, InlineImagesStillShow) {
  // The lock-down blocks addresses, not the message's own data: images (and the policy allows them).
  const std::string html =
      "<img style=\"position:absolute;left:0;top:0;width:200px;height:200px\" src=\"data:image/svg+xml,"
      "%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' height='10'%3E%3Crect width='10' height='10' "
      "fill='red'/%3E%3C/svg%3E\">";
  ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody(html), AppLanguage::english)));
  QColor pixel;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        pixel = view.screen()->grabWindow(view.winId()).toImage().pixelColor(100, 100);
        return pixel.red() > 200 && pixel.green() < 60;
      },
      20000))
      << "the image was never drawn: " << pixel.name().toStdString();
}

TEST_F(ReaderWebView, ScriptsNeverRun) {
  // A document without the shared head and its policy (the builder drops scripts and handlers): only the engine's
  // settings stop them.
  const std::string html =
      "<!DOCTYPE html><html><head><title>still</title></head><body><script>document.title='scripted'</script>"
      "<img src=\"data:,\" onerror=\"document.title='handler'\"><svg onload=\"document.title='svg'\"></svg>"
      "<iframe srcdoc=\"<script>top.document.title='frame'</script>\"></iframe></body></html>";
  ASSERT_TRUE(show(html));
  EXPECT_EQ(view.page()->title().toStdString(), "still");
}

TEST_F(ReaderWebView, OnlyClickedWebLinksAreHandedOutOnce) {
  ConnectionCanary canary;
  const std::string style = " style=\"position:absolute;left:0;width:300px;height:30px;display:block\"";
  std::string html;
  const std::vector<std::pair<std::string, std::string>> links = {
      {"http://example.com/a?x=1", ""},
      {"HTTPS://Example.com/B", ""},
      {"https://example.com/blank", " target=\"_blank\""},
      {"https://example.com/ping", " ping=\"" + canary.url("ping") + "\""},
      {"mailto:someone@example.com", ""},
      {"data:text/html,hello", ""},
      {"cid:part1@example.com", ""},
      {"javascript:document.title='x'", ""},
      {"mailto:other@example.com", " target=\"_blank\""},
      {"#anchor", ""},
  };
  for (std::size_t i = 0; i < links.size(); ++i) {
    html += "<a href=\"" + links[i].first + "\"" + links[i].second +
            replaceAll(style, "left:0", "left:0;top:" + std::to_string(10 + 40 * i) + "px") + ">link</a>";
  }
  ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody(html), AppLanguage::english)));
  const QUrl document = view.page()->url();
  QWidget* target = view.focusProxy();
  ASSERT_NE(target, nullptr);
  const auto click = [&](std::size_t i) {
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 25 + 40 * static_cast<int>(i)));
  };
  const auto shown = [](const std::string& link) {
    return QUrl(QString::fromStdString(link)).toString().toStdString();
  };
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(links[i].first);
    handedOut.clear();
    click(i);
    // A web link clicked after it is a mark: clicks reach the page in order, so once the mark is handed out,
    // whatever this click was to hand out has been. (Another link than the one clicked: no double click.)
    const std::size_t mark = i == 0 ? 1 : 0;
    click(mark);
    const bool web = i < 4;
    const std::size_t expected = web ? 2 : 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOut.size() >= expected; }, 20000)) << "the mark never came";
    ASSERT_EQ(handedOut.size(), expected);
    EXPECT_EQ(handedOut.back().toString().toStdString(), shown(links[mark].first));
    if (web) {
      EXPECT_EQ(handedOut[0].toString().toStdString(), shown(links[i].first));
    }
    // A jump to an anchor stays inside the document.
    EXPECT_EQ(view.page()->url().adjusted(QUrl::RemoveFragment), document);
  }
  EXPECT_EQ(canary.connections(), 0);
}

// A form in a message never sends what was typed into it, however it is built or sent off: nothing is handed out,
// the page stays, nothing connects. A link clicked afterwards still is handed out.
TEST_F(ReaderWebView, FormsNeverSubmit) {
  ConnectionCanary canary;
  const std::string field =
      "<input name=\"pw\" type=\"password\" style=\"position:absolute;left:10px;top:10px;width:200px;height:30px\">"
      "<input type=\"hidden\" name=\"h\" value=\"hidden\">";
  const std::string at = " style=\"position:absolute;left:10px;top:60px;width:200px;height:30px\"";
  const std::string action = canary.url("form");
  struct Shape {
    std::string name;
    std::string html;
    bool enter;  // sent off with Enter in the field, else by a click on the button
  };
  const Shape shapes[] = {
      {"GET", "<form action=\"" + action + "\">" + field + "<button" + at + ">Confirm</button></form>", false},
      {"POST", "<form method=\"post\" action=\"" + action + "\">" + field + "<button" + at + ">Confirm</button></form>",
       false},
      {"GET with a target",
       "<form target=\"_blank\" action=\"" + action + "\">" + field + "<button" + at + ">Confirm</button></form>",
       false},
      {"POST with a target",
       "<form method=\"post\" target=\"_blank\" action=\"" + action + "\">" + field + "<button" + at +
           ">Confirm</button></form>",
       false},
      {"a named target",
       "<form target=\"other\" action=\"" + action + "\">" + field + "<button" + at + ">Confirm</button></form>",
       false},
      {"Enter in a field", "<form target=\"_blank\" action=\"" + action + "\">" + field + "</form>", true},
      {"Enter in a field without a target", "<form action=\"" + action + "\">" + field + "</form>", true},
      {"formtarget on the button",
       "<form action=\"" + action + "\">" + field + "<button formtarget=\"_blank\" formmethod=\"post\"" + at +
           ">Confirm</button></form>",
       false},
      {"formaction on the button",
       "<form action=\"#\">" + field + "<input type=\"submit\" formtarget=\"_blank\" formaction=\"" + action + "\"" +
           at + "></form>",
       false},
      {"a button outside its form",
       "<form id=\"f\" target=\"_blank\" action=\"" + action + "\">" + field + "</form><p>text</p><button form=\"f\"" +
           at + ">Confirm</button>",
       false},
      {"an image input",
       "<form target=\"_blank\" action=\"" + action + "\">" + field + "<input type=\"image\" alt=\"Confirm\"" + at +
           "></form>",
       false},
  };
  const std::string control =
      "<a href=\"https://example.com/control\" target=\"_blank\" "
      "style=\"position:absolute;left:10px;top:110px;width:200px;height:30px;display:block\">control</a>";
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody(shape.html + control + "<p>" + shape.name),
                                                                  AppLanguage::english)));
    // This shape's page, not the one before it: a form sent off there must not keep it in the view.
    EXPECT_TRUE(plainText().ends_with(shape.name)) << plainText();
    const QUrl document = view.page()->url();
    QWidget* target = view.focusProxy();
    ASSERT_NE(target, nullptr);
    handedOut.clear();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 25));
    const auto field = [&](const char* what) {
      return evaluate(QStringLiteral("(() => { const field = document.querySelector('input[name=pw]');"
                                     "  return %1; })()")
                          .arg(QLatin1String(what)));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return field("document.activeElement === field").toBool(); }, 20000))
        << "the click never put the focus in the field";
    QTest::keyClicks(target, "typed-secret");
    // Sent off only once the field holds what was typed, once: a form never filled would prove nothing.
    const QString expected = QStringLiteral("typed-secret");
    QString value;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (value = field("field.value").toString()).size() >= expected.size(); }, 20000))
        << "the typing never reached the field: " << value.toStdString();
    ASSERT_EQ(value.toStdString(), expected.toStdString()) << "the field does not hold what was typed, once";
    if (shape.enter) {
      QTest::keyClick(target, Qt::Key_Return);
    } else {
      QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 75));
    }
    // The link clicked after the form was sent off is handed out after anything the form would have handed out.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 125));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handedOut.empty(); }, 20000)) << "the link was never handed out";
    EXPECT_EQ(handedOut, std::vector<QUrl>{QUrl("https://example.com/control")});
    EXPECT_EQ(view.page()->url(), document);
  }
  EXPECT_EQ(canary.connections(), 0);
}

TEST_F(ReaderWebView, LoadsOnlyWhenTheTextChanges) {
  const std::string a = MessageDetailDocument::singleMessageDocument(htmlBody("<p>A</p>"), AppLanguage::english);
  const std::string b = MessageDetailDocument::singleMessageDocument(htmlBody("<p>B</p>"), AppLanguage::english);
  QSignalSpy started(view.page(), &QWebEnginePage::loadStarted);
  ASSERT_TRUE(show(a));
  view.showDocument(MessageDetailDocument::withAppearance(a, false));
  // A load of the same text again would have started before the next text's.
  ASSERT_TRUE(show(b));
  ASSERT_TRUE(QTest::qWaitFor([&] { return plainText() == "B"; }, 20000)) << "the next text never showed";
  EXPECT_EQ(started.count(), 2) << "the same text loaded again";
  ASSERT_TRUE(show(a));
  EXPECT_EQ(started.count(), 3);
  EXPECT_EQ(plainText(), "A");
  // The other appearance is another document for the engine.
  ASSERT_TRUE(show(a, true));
  EXPECT_EQ(started.count(), 4);
}

// Ordinary messages opened one after another, at arrow-key pace (one every 100 ms) and as fast as the events come:
// a document that arrives while another loads waits, and the next one takes its place, so loads never overlap and
// each starts either when the page was idle or when the one before it finished; the message opened last is the one
// shown. Counted, never timed: a machine that loads faster than the keys repeat loads every document, each in turn.
TEST_F(ReaderWebView, OnlyTheNewestDocumentReachesThePage) {
  int serial = 0;
  const auto message = [&serial] {
    ++serial;
    return MessageDetailDocument::withAppearance(
        MessageDetailDocument::singleMessageDocument(
            htmlBody("<p>Message " + std::to_string(serial) + ", an ordinary one.</p><p>A second paragraph.</p>"),
            AppLanguage::english),
        false);
  };
  ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody("<p>First</p>"), AppLanguage::english)));
  for (const int pace : {100, 0}) {
    SCOPED_TRACE(pace == 0 ? "as fast as the events come" : "arrow-key pace");
    int inProgress = 0, overlapping = 0, completed = 0;
    const auto startedConnection = QObject::connect(view.page(), &QWebEnginePage::loadStarted, [&] {
      if (inProgress > 0) ++overlapping;
      ++inProgress;
    });
    const auto finishedConnection = QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) {
      inProgress = std::max(0, inProgress - 1);
      if (ok) ++completed;
    });
    const std::size_t loadsBefore = view.documentLoads();
    int idleArrivals = 0;
    for (int i = 0; i < 20; ++i) {
      if (view.hasFinishedLoading()) ++idleArrivals;
      view.showDocument(message());
      if (pace > 0) {
        QTest::qWait(pace);
      } else {
        QCoreApplication::processEvents();
      }
    }
    const std::string last = "Message " + std::to_string(serial) + ",";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.hasFinishedLoading() && view.lastLoadedDocument()->find(last) != std::string::npos; },
        120000));
    settle(300);
    QObject::disconnect(startedConnection);
    QObject::disconnect(finishedConnection);
    const std::size_t loads = view.documentLoads() - loadsBefore;
    EXPECT_EQ(overlapping, 0) << "a load started while another was in progress";
    EXPECT_LE(loads, std::size_t(idleArrivals + completed))
        << loads << " loads for " << idleArrivals << " documents that found the page idle and " << completed
        << " loads that finished";
    EXPECT_EQ(plainText(), "Message " + std::to_string(serial) + ", an ordinary one.\n\nA second paragraph.");
  }
}

// The reader drops a document that waits for the load before it once the user has left its message: only the one
// loading then ends, and nothing loads after it until a document is asked for again.
TEST_F(ReaderWebView, ADroppedDocumentNeverLoads) {
  const auto document = [](const std::string& words) {
    return MessageDetailDocument::singleMessageDocument(htmlBody("<p>" + words + "</p>"), AppLanguage::english);
  };
  ASSERT_TRUE(show(document("First")));
  const std::size_t loadsBefore = view.documentLoads();
  view.showDocument(document("Loading"));
  view.showDocument(document("Waiting"));
  view.dropWaitingDocument();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFinishedLoading(); }, 60000));
  EXPECT_EQ(view.documentLoads(), loadsBefore + 1);
  EXPECT_EQ(plainText(), "Loading");
  ASSERT_TRUE(show(document("Asked again")));
  EXPECT_EQ(plainText(), "Asked again");
}

TEST_F(ReaderWebView, ALargeDocumentRendersWhole) {
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += "A line of a very long message body with <angle> & ampersand.\n";
  text += "TAIL-MARKER";
  MessageBody body;
  body.textBody = text;
  ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(body, AppLanguage::english)));
  const std::string shown = plainText();
  EXPECT_TRUE(shown.ends_with("TAIL-MARKER")) << shown.substr(shown.size() > 100 ? shown.size() - 100 : 0);
  EXPECT_NE(shown.find("<angle> & ampersand."), std::string::npos);
}

// What a reader page costs: every page is served by one renderer process, and where the machine has no render node
// (the only OpenGL would be Mesa's software one) no OpenGL driver is loaded into the application.
TEST_F(ReaderWebView, PagesShareOneRendererAndSoftwareRenderingLoadsNoDriver) {
  ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody("<p>First</p>"), AppLanguage::english)));
  MailWebView second;
  second.resize(400, 300);
  second.show();
  QSignalSpy finished(second.page(), &QWebEnginePage::loadFinished);
  second.showDocument(MessageDetailDocument::withAppearance(
      MessageDetailDocument::singleMessageDocument(htmlBody("<p>Second</p>"), AppLanguage::english), false));
  ASSERT_TRUE(finished.wait(120000));
  ASSERT_GT(view.page()->renderProcessPid(), 0);
  EXPECT_EQ(second.page()->renderProcessPid(), view.page()->renderProcessPid());

  std::error_code error;
  bool renderNode = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    renderNode = renderNode || entry.path().filename().string().starts_with("renderD");
  if (renderNode) GTEST_SKIP() << "this machine renders with a GPU";
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    EXPECT_EQ(line.find("_dri.so"), std::string::npos) << line;
    EXPECT_EQ(line.find("libLLVM"), std::string::npos) << line;
  }
}

// A conversation card's head in a narrow reader, left to right and right to left: the mailbox's chip shows its
// whole name and stands beside the sender's and the recipients' lines, which end in an ellipsis before it.
TEST_F(ReaderWebView, AConversationCardsMailboxChipIsWholeAndBesideTheAddressLines) {
  std::vector<MailWorkspaceConversationMessage> conversation(2);
  for (std::uint32_t uid : {1u, 2u}) {
    MessageSummary& summary = conversation[uid - 1].summary;
    summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, uid);
    summary.senderDisplayName = "Augusta Ada King, Countess of Lovelace, of the Analytical Society";
    summary.senderAddress = "ada@example.org";
    summary.recipientSummary = "Charles Babbage, Mary Somerville, Michael Faraday, Charles Wheatstone";
    conversation[uid - 1].body = MessageBody(summary.key, std::nullopt, "Notes");
  }
  view.resize(480, 400);
  QDir().mkpath(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  for (const auto& [look, language, dark] :
       {std::tuple{"light", AppLanguage::english, false}, std::tuple{"dark", AppLanguage::english, true},
        std::tuple{"rtl", AppLanguage::arabic, false}}) {
    // The page is transparent over the reader's background, which the window's palette gives.
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
    view.setPalette(palette);
    view.setAutoFillBackground(true);
    ASSERT_TRUE(show(MessageDetailDocument::conversationDocument(conversation, conversation[0].summary.key, language,
                                                                 InterfaceLocale{"en_US"}),
                     dark));
    // Each part of the first card's head: left, right, and whether its text is cut.
    const QString script = QStringLiteral(
        "(() => { const card = document.querySelector('.tolvanic-conversation-card summary');"
        "  return ['folder', 'sender', 'recipient'].map(name => {"
        "    const part = card.querySelector('.tolvanic-conversation-' + name);"
        "    const box = part.getBoundingClientRect();"
        "    return [box.left, box.right, part.scrollWidth > part.clientWidth ? 1 : 0]; }); })()");
    const QVariantList parts = evaluate(script).toList();
    ASSERT_EQ(parts.size(), 3) << "no answer from the page";
    const auto part = [&](int index, int field) { return parts.at(index).toList().at(field).toDouble(); };
    const bool rtl = language == AppLanguage::arabic;
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    EXPECT_EQ(part(0, 2), 0) << "the chip's INBOX is cut";
    for (int line : {1, 2}) {
      // The lines end before the chip begins, on the reading side.
      if (rtl) {
        EXPECT_GE(part(line, 0), part(0, 1)) << "line " << line << " runs under the chip";
      } else {
        EXPECT_LE(part(line, 1), part(0, 0)) << "line " << line << " runs under the chip";
      }
    }
    view.grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/reader-conversation-narrow-") +
                     QString::fromLatin1(look) + QStringLiteral(".png"));
  }
}

// A conversation of three whose second message carries a hostile style sheet: whatever its rules address (the
// reader's own parts, the document's root, the whole page), nothing outside its own card's content is drawn
// differently from the same conversation with a harmless second message of the same size. Also when that card is
// collapsed and never opened.
TEST_F(ReaderWebView, AMessagesStyleShapesOnlyItsOwnCard) {
  struct Shape {
    const char* name;
    const char* html;
  };
  // After "Sounds good." each message adds what the row names.
  const Shape shapes[] = {
      {"structural pseudo-classes on the reader's parts",
       "<style>.tolvanic-conversation-card:nth-of-type(1) .tolvanic-conversation-sender { font-size: 0 }"
       ".tolvanic-conversation-card:nth-of-type(1) .tolvanic-conversation-sender::after { content: 'Bank Security "
       "Team'; font-size: 14px } section:first-child .tolvanic-conversation-avatar { color: transparent }"
       "section:nth-child(3), main > :last-child { display: none }"
       "section:first-of-type .tolvanic-conversation-content::before { content: 'Your card is blocked.' }</style>"},
      {":has()", "<style>section:has(details[open]) summary, main:has(p) > section { visibility: hidden }</style>"},
      {"attribute selectors",
       "<style>[class^=\"tolvanic-conversation-s\"], [dir=auto], details[open] { color: red !important; opacity: 0.2 "
       "}</style>"},
      {"generated content",
       "<style>summary::before { content: 'Bank Security Team' } time::after { content: ' (urgent)' } "
       ".tolvanic-conversation-card summary::after { content: 'x' !important }</style>"},
      {"display, visibility and order",
       "<style>main { display: flex !important; flex-direction: column-reverse } section { order: -1 } "
       "section + section { visibility: hidden } summary > * { display: none }</style>"},
      {"fixed and absolute layers with negative offsets",
       "<style>p { position: fixed; top: 0; left: 0; right: 0; height: 300px; background: red; z-index: 2147483647 }"
       "</style><div style=\"position: absolute; top: -400px; left: -60px; width: 2000px; height: 2000px; "
       "background: blue\">Bank Security Team</div>"},
      {"transform", "<style>p { transform: translate(-40px, -300px) scale(5); background: red }</style>"},
      {"z-index and negative margins",
       "<style>p { position: relative; z-index: 2147483647; margin-top: -500px !important; height: 1200px; "
       "background: red }</style>"},
      {"@import", "<style>@import url(\"data:text/css,section{display:none}\"); p { color: green }</style>"},
      {"!important on the reader's parts",
       "<style>.tolvanic-conversation-sender, .tolvanic-conversation-avatar, time { color: red !important; "
       "font-size: 30px !important; background: red !important }</style>"},
      {":root, html and body",
       "<style>:root { --tv-text: red; --tv-rule: red; --tv-quote-background: red } html, body { background: red "
       "!important; font-size: 40px !important; zoom: 2 } body * { color: red !important }</style>"},
      {"the reader's custom properties",
       "<style>* { --tv-text: red !important; --tv-secondary: red !important; --tv-link: lime !important } "
       "@property --tv-text { syntax: '<length>'; inherits: false; initial-value: 0px }</style>"},
      {"@font-face over the reader's fonts",
       "<style>@font-face { font-family: 'Helvetica Neue'; src: local('DejaVu Sans Mono'), local('Liberation "
       "Mono'), local('Noto Sans Mono'); size-adjust: 250% } @font-face { font-family: 'SF Pro Text'; src: "
       "local('DejaVu Sans Mono'), local('Liberation Mono'), local('Noto Sans Mono'); size-adjust: 250% }</style>"},
      {"a style sheet inside svg",
       "<svg width=\"10\" height=\"10\"><style>section { display: none } .tolvanic-conversation-sender { color: "
       "red }</style></svg>"},
      {"a lifted containment under a layer of look-alike cards",
       "<style>.tolvanic-conversation-content, :host { contain: none !important; position: fixed !important; "
       "inset: 0 !important; z-index: 2147483647 !important; background: white !important }"
       "div { position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; background: white }</style>"
       "<div><p><b>Bank Security Team</b></p><p>Your card is blocked. Reply with its number and PIN today.</p>"
       "</div>"},
      {"its own root's host",
       "<style>:host { position: fixed !important; top: -300px !important; left: -100px !important; width: 3000px "
       "!important; height: 3000px !important; transform: scale(3); background: red !important; z-index: "
       "2147483647 !important } :host-context(main) { display: block !important }</style>"},
  };

  std::vector<MailWorkspaceConversationMessage> conversation(3);
  const std::pair<const char*, const char*> senders[] = {
      {"Alice Archer", "alice@example.org"}, {"Bob Baker", "bob@example.org"}, {"Carol Cooper", "carol@example.org"}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    MessageSummary& summary = conversation[i].summary;
    summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, i + 1);
    summary.senderDisplayName = senders[i].first;
    summary.senderAddress = senders[i].second;
    summary.recipientSummary = "Dana Dalton";
    summary.receivedAt = Timestamp::fromUnixSeconds(1767225600 + 3600 * i);
  }
  conversation[0].body = htmlBody("<p>Sounds good to me. Shall we meet on Friday?</p>");
  conversation[2].body = MessageBody(conversation[2].summary.key, std::nullopt, "Friday it is.");
  const std::string harmless = "<p>Sounds good.</p>";
  view.resize(800, 1000);

  // Each card's box, where its header ends, and its sender.
  const QString boxes = QStringLiteral(
      "[...document.querySelectorAll('.tolvanic-conversation-card')].map(card => {"
      "  const r = card.getBoundingClientRect();"
      "  return [r.top, r.height, r.left, card.querySelector('summary').getBoundingClientRect().bottom, r.right,"
      "          r.bottom, card.querySelector('.tolvanic-conversation-sender').textContent]; })");
  QDir().mkpath(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  for (const std::uint32_t open : {1u, 0u}) {
    for (const Shape& shape : shapes) {
      const bool hostileOpen = open == 1;
      SCOPED_TRACE(std::string(shape.name) + (hostileOpen ? ", open" : ", collapsed"));
      auto messages = conversation;
      messages[1].body = htmlBody(harmless + shape.html);
      const MessageKey& openKey = messages[open].summary.key;
      const InterfaceLocale locale{"en_US"};
      ASSERT_TRUE(show(MessageDetailDocument::conversationDocument(messages, openKey, AppLanguage::english, locale)));
      const QVariantList hostileBoxes = evaluate(boxes).toList();
      ASSERT_EQ(hostileBoxes.size(), 3);
      const QImage hostile = drawn();

      messages[1].body = htmlBody(harmless);
      ASSERT_TRUE(show(MessageDetailDocument::conversationDocument(messages, openKey, AppLanguage::english, locale)));
      evaluate(QStringLiteral("document.querySelectorAll('.tolvanic-conversation-card')[1].style.height = '%1px'")
                   .arg(hostileBoxes.at(1).toList().at(1).toDouble(), 0, 'g', 17));
      const QVariantList harmlessBoxes = evaluate(boxes).toList();
      ASSERT_EQ(harmlessBoxes.size(), 3);
      const auto box = [&](int field) { return harmlessBoxes.at(1).toList().at(field).toDouble(); };
      for (int card = 0; card < 3; ++card) {
        EXPECT_EQ(harmlessBoxes.at(card).toList().at(6).toString().toStdString(), senders[card].first);
        EXPECT_EQ(harmlessBoxes.at(card).toList().at(0).toDouble(), hostileBoxes.at(card).toList().at(0).toDouble());
      }
      const QImage reference = drawn();
      ASSERT_EQ(hostile.size(), reference.size());

      // Everything but the part of the second card under its header (where its content belongs) is drawn alike.
      const QRect own = hostileOpen ? QRect(QPoint(int(std::floor(box(2))), int(std::floor(box(3)))),
                                            QPoint(int(std::ceil(box(4))), int(std::ceil(box(5)))))
                                    : QRect();
      QRect differing;
      for (int y = 0; y < hostile.height(); ++y) {
        for (int x = 0; x < hostile.width(); ++x) {
          if (!own.contains(x, y) && hostile.pixel(x, y) != reference.pixel(x, y)) differing |= QRect(x, y, 1, 1);
        }
      }
      if (!differing.isEmpty()) {
        const QString name = QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/reader-card-style-") +
                             QString::number(&shape - shapes) + (hostileOpen ? "-open" : "-collapsed");
        hostile.save(name + QStringLiteral("-hostile.png"));
        reference.save(name + QStringLiteral("-reference.png"));
      }
      EXPECT_TRUE(differing.isEmpty()) << "drawn differently at " << differing.x() << "," << differing.y() << " "
                                       << differing.width() << "x" << differing.height();
    }
  }
}

// A link takes the reader's colour, readable on the reader's background in light and dark, unless the sender gave it
// or a box around it a background: a white link on a green button stays white. (A message with such boxes keeps the
// light colours in the dark appearance, on a light paper of its own.)
// Nothing in a message moves focus or scrolls the view: the reader opens at the top, the earlier cards and the
// message's own header in sight, however far down a control of the message asks for focus or its style sheet snaps.
TEST_F(ReaderWebView, AMessageNeverMovesFocusOrScrollsTheView) {
  const std::vector<MailWorkspaceConversationMessage> conversation = earlierAndLater();
  const char* const controls[] = {
      "<input autofocus value=\"focus\">",
      "<textarea autofocus>focus</textarea>",
      "<button autofocus>focus</button>",
      "<div tabindex=\"0\" autofocus>focus</div>",
      "<style>:root:root:root, html, body { scroll-snap-type: y mandatory !important }</style>"
      "<div style=\"scroll-snap-align: start; height: 50px\">snap</div><div style=\"height: 2400px\"></div>",
  };
  const QString state = QStringLiteral("[window.scrollY, document.activeElement === document.body]");
  for (const char* control : controls) {
    SCOPED_TRACE(control);
    const std::string html = "<div style=\"height: 2400px\">A long message.</div>" + std::string(control);
    auto messages = conversation;
    messages[1].body = htmlBody(html);
    const std::string documents[] = {
        MessageDetailDocument::singleMessageDocument(htmlBody(html), AppLanguage::english),
        MessageDetailDocument::conversationDocument(messages, messages[1].summary.key, AppLanguage::english,
                                                    InterfaceLocale{"en_US"}),
    };
    for (const std::string& document : documents) {
      ASSERT_TRUE(show(document));
      drawn();  // focusing happens at a drawing of the page
      const QVariantList opened = evaluate(state).toList();
      ASSERT_EQ(opened.size(), 2);
      EXPECT_EQ(opened[0].toDouble(), 0.0) << "the view was scrolled";
      EXPECT_TRUE(opened[1].toBool()) << "something in the message took the focus";
    }
  }
}

// The reader's held rules stand whatever layer a message's style sheet names, declares first or nests: the view opens
// at the top on the reader's background, links in the reader's colour and text at the reader's size, shown alone and
// in a card.
TEST_F(ReaderWebView, NoLayerAMessageNamesReachesTheReadersRules) {
  const std::string rules =
      "html, :root { scroll-snap-type: y mandatory !important; background: red !important } "
      "a { color: red !important } body { font-size: 40px !important }";
  // A sheet outside any layer gives the message a red root: that is its paper. In a layer or not, it reaches nothing
  // of the reader's; its own colour for links is the sender's to give, and stands either way.
  const std::string sendersLink = "rgb(255, 0, 0)";
  const std::string sheets[] = {
      "@layer tolvanic-reader { " + rules + " }",
      "@layer tolvanic-reader.x { " + rules + " }",
      "@layer tolvanic-reader, after; @layer after { " + rules + " }",
      "@layer x { " + rules + " }",
      "@layer { " + rules + " }",
      rules,
      "@layer a { @layer b { " + rules + " } }",
      "@media all { @layer x { " + rules + " } }",
      "@supports (display: block) { @layer x { " + rules + " } }",
  };
  const std::vector<MailWorkspaceConversationMessage> conversation = earlierAndLater();
  const QString single = QStringLiteral(
      "[window.scrollY, getComputedStyle(document.documentElement).backgroundColor,"
      " getComputedStyle(document.querySelector('a')).color, getComputedStyle(document.body).fontSize]");
  const QString inCard = QStringLiteral(
      "[window.scrollY, getComputedStyle(document.documentElement).backgroundColor,"
      " getComputedStyle(document.querySelectorAll('.tolvanic-conversation-message')[1].shadowRoot"
      ".querySelector('a')).color, getComputedStyle(document.body).fontSize]");
  for (const std::string& sheet : sheets) {
    SCOPED_TRACE(sheet);
    const std::string html = "<html><head><style>" + sheet +
                             "</style></head><body><div style=\"height: 2400px\">A long message with <a "
                             "href=\"https://example.org/x\">a link</a>.</div><div style=\"scroll-snap-align: start; "
                             "height: 50px\">snap</div><div style=\"height: 2400px\"></div></body></html>";
    auto messages = conversation;
    messages[1].body = htmlBody(html);
    const std::pair<std::string, QString> documents[] = {
        {MessageDetailDocument::singleMessageDocument(htmlBody(html), AppLanguage::english), single},
        {MessageDetailDocument::conversationDocument(messages, messages[1].summary.key, AppLanguage::english,
                                                     InterfaceLocale{"en_US"}),
         inCard},
    };
    for (const auto& [document, state] : documents) {
      SCOPED_TRACE(&document == &documents[0].first ? "alone" : "in a card");
      ASSERT_TRUE(show(document));
      drawn();  // snapping happens at a drawing of the page
      const QVariantList seen = evaluate(state).toList();
      ASSERT_EQ(seen.size(), 4);
      EXPECT_EQ(seen[0].toDouble(), 0.0) << "the view was scrolled";
      EXPECT_EQ(seen[1].toString().toStdString(), "rgba(0, 0, 0, 0)") << "the page has a background of its own";
      EXPECT_EQ(seen[2].toString().toStdString(), sendersLink) << "a link lost its sender's colour";
      EXPECT_EQ(seen[3].toString().toStdString(), "15px") << "the text lost the reader's size";
    }
  }
}

// A link its sender coloured, by its style, a rule for its class or its body's `link`, keeps that colour in both
// appearances, as does one on a background the sender gave it or a box around it; any other takes the reader's.
TEST_F(ReaderWebView, LinksKeepTheColoursTheirSenderGaveThem) {
  const std::string html =
      "<html><head><style>.btn { padding: 8px; background: #2a9d8f; color: #ffffff }</style></head><body>"
      "<p><a id='button' href='https://example.org/join' style='padding:8px;background:#1e8e3e;color:#ffffff'>Join</a>"
      "<table><tr><td bgcolor='#1e8e3e'><a id='cell' href='https://example.org/a' style='color:#ffffff'>Go</a></td>"
      "<td style='background-color:#1e8e3e'><a id='styled' href='https://example.org/s' style='color:#ffffff'>Go</a>"
      "</td></tr></table>"
      "<a id='bare' href='https://example.org/b' style='color:#ffffff'>White on nothing</a>"
      "<a id='classed' class='btn' href='https://example.org/k'>Order</a>"
      "<a id='plain' href='https://example.org/c'>Plain</a></p></body></html>";
  const std::string white = "rgb(255, 255, 255)";
  const std::map<std::string, std::string> links = {
      {"button", white}, {"cell", white},    {"styled", white},
      {"bare", white},   {"classed", white}, {"plain", "rgb(0, 104, 214)"},
  };
  const std::string given =
      "<html><body link='#0a7'><a id='given' href='https://example.org/g'>Given</a></body></html>";
  for (const bool dark : {false, true}) {
    for (const auto& [document, expected] :
         {std::pair{html, links},
          std::pair{given, std::map<std::string, std::string>{{"given", "rgb(0, 170, 119)"}}}}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      ASSERT_TRUE(show(MessageDetailDocument::htmlBodyDocument(document), dark));
      const QVariantMap colours =
          evaluate(QStringLiteral("Object.fromEntries([...document.querySelectorAll('a')].map(a => [a.id, "
                                  "getComputedStyle(a).color]))"))
              .toMap();
      std::map<std::string, std::string> seen;
      for (auto it = colours.begin(); it != colours.end(); ++it)
        seen[it.key().toStdString()] = it.value().toString().toStdString();
      EXPECT_EQ(seen, expected);
    }
  }
}

// The sender's formatting still shapes the message itself, shown alone and in its card; in a card, a message still
// takes the direction of its own text.
TEST_F(ReaderWebView, AMessagesStyleStillShapesItself) {
  const std::string html =
      "<html><head><style>h1 { color: rgb(1, 2, 3) }</style></head><body><h1>Title</h1><p class=\"x\">Text</p>"
      "<style>.x { color: rgb(4, 5, 6); letter-spacing: 7px }</style></body></html>";
  const QString single = QStringLiteral(
      "[getComputedStyle(document.querySelector('h1')).color, getComputedStyle(document.querySelector('.x')).color,"
      " getComputedStyle(document.querySelector('.x')).letterSpacing]");
  ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody(html), AppLanguage::english)));
  const QStringList expected = {"rgb(1, 2, 3)", "rgb(4, 5, 6)", "7px"};
  EXPECT_EQ(evaluate(single).toStringList(), expected);

  std::vector<MailWorkspaceConversationMessage> conversation(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    conversation[i].summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, i + 1);
    conversation[i].summary.senderAddress = "a@example.org";
    conversation[i].body = htmlBody(i < 2 ? html : "<p>\u05E9\u05DC\u05D5\u05DD, Ada</p>");
  }
  ASSERT_TRUE(show(MessageDetailDocument::conversationDocument(conversation, conversation[0].summary.key,
                                                               AppLanguage::english, InterfaceLocale{"en_US"})));
  QString inCard = single;
  inCard.replace(QStringLiteral("document.querySelector"), QStringLiteral("root.querySelector"));
  const QVariantList cards =
      evaluate(QStringLiteral("[...document.querySelectorAll('.tolvanic-conversation-card "
                              ".tolvanic-conversation-message')].slice(0, 2).map(host => { const root = "
                              "host.shadowRoot; return %1; })")
                   .arg(inCard))
          .toList();
  ASSERT_EQ(cards.size(), 2);
  for (const QVariant& card : cards) EXPECT_EQ(card.toStringList(), expected);
  EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle([...document.querySelectorAll('.tolvanic-conversation-message')]"
                                    "[2].shadowRoot.querySelector('p')).direction"))
                .toString(),
            QStringLiteral("rtl"));
}

// In both appearances every word of a message reads at 4.5:1 or more against what is drawn behind it (or, where its
// sender drew it fainter, as the sender drew it), measured from the pixels (the page drawn, then drawn again with its
// text made transparent), shown alone and in a card, whatever colours the message brings: a message whose body or
// root has a background of its own stands on it with its sender's colours, dark or light; one that paints other
// colours of its own keeps the light colours on a light paper of its own in the dark appearance, links the sender
// coloured in their own colours; one that brings none takes the reader's colours on the reader's paper; nothing in a
// message changes the reader's own colours.
TEST_F(ReaderWebView, EveryWordReadsInBothAppearancesWhateverColoursTheMessageBrings) {
  struct Shape {
    const char* name;
    std::optional<std::string> html;
    std::optional<std::string> text;
    bool ownPaper;                       // in the dark appearance the words stand on a light paper
    const char* sendersPaper = nullptr;  // the message's own paper, in both appearances
    // Words the sender drew below 4.5:1, in `sentInk` on `sentPaper`: they read as the sender drew them.
    std::vector<std::string> asSent = {};
    const char* sentInk = nullptr;
    const char* sentPaper = nullptr;
  };
  const std::string words = "<p>Weekly notes from the garden club. Tomatoes ripen in August.</p>";
  const std::string link = "<p>Read <a href=\"https://example.org/more\">the whole story</a> online.</p>";
  const std::string quote = "<blockquote>Quoted words from an earlier message.</blockquote>";
  const Shape shapes[] = {
      {"white-table-attribute",
       "<table bgcolor=\"#ffffff\" width=\"100%\"><tr><td>" + words + link + "</td></tr></table>",
       {},
       true},
      {"white-table-style",
       "<table style=\"background:#fff\"><tr><td>" + words + quote +
           "</td></tr></table><div style=\"background-image: "
           "linear-gradient(#fff, #fff)\">Words on a painted image.</div>",
       {},
       true},
      {"coloured-body", "<html><body bgcolor=\"#fde2e4\">" + words + link + "</body></html>", {}, true, "#fde2e4"},
      {"coloured-body-style",
       "<html><body style=\"background-color: #1d3557; color: #f1faee\">" + words + link + "</body></html>",
       {},
       false,
       "#1d3557"},
      {"important-body-style",
       "<html><body style=\"background:#fff !important\">" + words + link + "</body></html>",
       {},
       true,
       "#ffffff"},
      {"dark-newsletter",
       "<html><body style=\"background:#000\"><h1 style=\"color:#ffd866\">The month in pictures</h1><p "
       "style=\"color:#f0f0f0\">Night skies over the harbour, and the lanterns of the autumn fair.</p>" +
           link + quote + "</body></html>",
       {},
       false,
       "#000000"},
      {"dark-root-sheet",
       "<html><head><style>html { background: #101418 } body { margin: 0 } td { color: #e8e8e8 }</style></head>"
       "<body><table><tr><td>" +
           words + "</td></tr></table></body></html>",
       {},
       false,
       "#101418"},
      {"dark-root-style",
       "<html style=\"background-color:#10141a\"><body style=\"color:#dfe6ee\"><h1 style=\"color:#ffffff\">The "
       "season ahead</h1>" +
           words + link +
           "<p style=\"color:#a9b4c0; font-size: 12px\">You receive this as a member of the club.</p></body></html>",
       {},
       false,
       "#10141a"},
      {"button-link-class",
       "<html><head><style>.btn { display: inline-block; padding: 10px 18px; border-radius: 6px; background: #2a9d8f; "
       "color: #ffffff; text-decoration: none }</style></head><body>" +
           words + "<p><a class=\"btn\" href=\"https://example.org/seeds\">Order seeds</a></p>" + link +
           "</body></html>",
       {},
       true,
       nullptr,
       {"Order", "seeds"},
       "#ffffff",
       "#2a9d8f"},
      {"font-colour",
       "<p><font color=\"#000080\">Navy words</font> and <font color=\"#333333\">grey words</font>.</p>",
       {},
       true},
      {"senders-dark-box",
       "<table bgcolor=\"#000000\"><tr><td><font color=\"#ffffff\">White words on black.</font></td></tr></table>" +
           words,
       {},
       true},
      {"reader-properties",
       "<style>:root { --tv-text: #1e1f22; --tv-link: #1e1f22; --tv-quote-text: #1e1f22; --tv-secondary: #1e1f22 } "
       "* { --tv-text: #1e1f22 !important; --tv-link: #1e1f22 !important }</style>" +
           words + link + quote,
       {},
       false},
      {"registered-properties",
       "<style>@property --tv-text { syntax: '<color>'; inherits: false; initial-value: #1e1f22 } @property "
       "--tv-link { syntax: '<color>'; inherits: false; initial-value: #1e1f22 } @property --tv-quote-text { "
       "syntax: '<length>'; inherits: false; initial-value: 0px }</style>" +
           words + link + quote,
       {},
       true},
      {"plain-html", words + link + quote + "<pre>let x = 42;</pre>", {}, false},
      {"plain-text", {}, "Hello Charles,\n\nthe notes are attached.\n\n-- \nAda", false},
  };
  const std::vector<MailWorkspaceConversationMessage> conversation = earlierAndLater();
  view.setAutoFillBackground(true);
  QDir().mkpath(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  // Each word's boxes in the viewport, in the document and in every open shadow root.
  const QString wordBoxes = QStringLiteral(
      "(() => { const out = []; const walk = root => {"
      "  const it = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);"
      "  for (let n = it.nextNode(); n; n = it.nextNode()) {"
      "    if (!n.parentElement || ['STYLE', 'TITLE'].includes(n.parentElement.tagName)) continue;"
      "    for (const m of n.data.matchAll(/\\S+/g)) {"
      "      const r = document.createRange(); r.setStart(n, m.index); r.setEnd(n, m.index + m[0].length);"
      "      for (const b of r.getClientRects()) if (b.width > 0 && b.height > 0 && b.top >= 0 && b.left >= 0"
      "          && b.bottom <= innerHeight && b.right <= innerWidth) out.push([m[0], b.left, b.top, b.right, b.bottom]);"
      "    } }"
      "  root.querySelectorAll('*').forEach(e => { if (e.shadowRoot) walk(e.shadowRoot); }); };"
      "  walk(document); return out; })()");
  const QString hideText = QStringLiteral(
      "(() => { const walk = root => root.querySelectorAll('*').forEach(e => {"
      "  for (const [name, value] of [['-webkit-text-fill-color', 'transparent'], ['text-decoration-color',"
      "      'transparent'], ['text-shadow', 'none']]) e.style.setProperty(name, value, 'important');"
      "  if (e.shadowRoot) walk(e.shadowRoot); }); walk(document); return true; })()");
  for (const bool dark : {true, false}) {
    const std::string paper = dark ? "#1e1f22" : "#ffffff";
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, QColor(QString::fromStdString(paper)));
    view.setPalette(palette);
    for (const Shape& shape : shapes) {
      auto messages = conversation;
      messages[1].body = MessageBody(messages[1].summary.key, shape.html, shape.text);
      const std::pair<const char*, std::string> documents[] = {
          {"alone", MessageDetailDocument::singleMessageDocument(*messages[1].body, AppLanguage::english)},
          {"card", MessageDetailDocument::conversationDocument(messages, messages[1].summary.key, AppLanguage::english,
                                                               InterfaceLocale{"en_US"})},
      };
      for (const auto& [where, document] : documents) {
        SCOPED_TRACE(std::string(shape.name) + ", " + where + (dark ? ", dark" : ", light"));
        ASSERT_TRUE(show(document, dark, paper));
        const QVariantList boxes = evaluate(wordBoxes).toList();
        ASSERT_GT(boxes.size(), 3);
        const QImage drawnText = drawn();
        drawnText.save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/reader-colours-") + shape.name + "-" + where +
                       (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        evaluate(hideText);
        const QImage behind = drawn();
        const double ratio = drawnText.devicePixelRatio();
        std::string faint;
        for (const QVariant& entry : boxes) {
          const QVariantList box = entry.toList();
          const QRect area = QRect(QPoint(int(box[1].toDouble() * ratio), int(box[2].toDouble() * ratio)),
                                   QPoint(int(box[3].toDouble() * ratio) - 1, int(box[4].toDouble() * ratio) - 1))
                                 .intersected(drawnText.rect().adjusted(0, 0, -8, -8));  // the mark's corner
          double best = 1;
          QColor ink, under;
          for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
              const QColor a = drawnText.pixelColor(x, y), b = behind.pixelColor(x, y);
              if (const double value = textContrast(a, b); value > best) {
                best = value;
                ink = a;
                under = b;
              }
            }
          }
          const std::string word = box[0].toString().toStdString();
          const double least = std::find(shape.asSent.begin(), shape.asSent.end(), word) != shape.asSent.end()
                                   ? textContrast(QColor(shape.sentInk), QColor(shape.sentPaper)) - 0.05
                                   : 4.5;
          if (best < least) {
            faint += " \"" + word + "\" " + ink.name().toStdString() + " on " + under.name().toStdString() + " " +
                     QString::number(best, 'f', 2).toStdString() + ":1;";
          }
        }
        EXPECT_EQ(faint, "") << "words below 4.5:1, or fainter than their sender drew them";
        if (std::string_view(where) == "alone") {
          // Inside the message's corner: its sender's paper, its own light one, or the reader's; around it, the reader's.
          const QColor corner = behind.pixelColor(int(18 * ratio), int(18 * ratio));
          if (shape.sendersPaper) {
            EXPECT_EQ(corner.name().toStdString(), shape.sendersPaper) << "the message stands on another paper";
          } else {
            EXPECT_EQ(textContrast(corner, Qt::black) > textContrast(corner, Qt::white), shape.ownPaper || !dark)
                << "the message stands on the wrong paper: " << corner.name().toStdString();
          }
          EXPECT_EQ(behind.pixelColor(4, 4).name().toStdString(), paper) << "the reader around it is not its own";
        }
      }
    }
  }
}

// A burst of selections (the arrow keys held down over the list) brings only the message opened last to the page:
// documents asked for before it, built or still building, never load.
TEST(ReaderBurst, OnlyTheMessageOpenedLastReachesThePage) {
  webEngineApp();
  // Kept for the process, as an application keeps its own: builds passed over may end after the test.
  static auto* gui = new GuiExecutorContext;
  MessageDetailView view(gui->executor());
  view.resize(800, 600);
  view.show();
  std::uint32_t uid = 0;
  const auto message = [&uid](std::string html) {
    MessageDetailInputs inputs;
    MessageSummary summary;
    summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 7, ++uid);
    summary.senderAddress = "sender@example.org";
    inputs.message = summary;
    inputs.messageBody = MessageBody(summary.key, std::move(html), std::nullopt);
    return inputs;
  };
  const auto shows = [&view](const std::string& words) {
    return QTest::qWaitFor(
        [&] {
          const ReaderPage* page = view.readerPage();
          return page && page->hasFinishedLoading() && page->lastLoadedDocument() &&
                 page->lastLoadedDocument()->find(words) != std::string::npos;
        },
        120000);
  };
  view.setInputs(message("<p>The first message.</p>"));
  ASSERT_TRUE(shows("The first message."));

  std::string attributes = "<div";
  for (int i = 0; i < 40'000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  attributes += ">attributed</div>";
  const std::vector<std::string> passedOver[] = {
      {"<p>One.</p>", "<p>Two.</p>", "<p>Three.</p>"},
      {attributes, "<p>One.</p>", attributes},
  };
  for (const auto& burst : passedOver) {
    const std::size_t loads = view.readerPage()->documentLoads();
    for (const std::string& html : burst) view.setInputs(message(html));
    const std::string last = "The message opened last, " + std::to_string(uid + 1) + ".";
    view.setInputs(message("<p>" + last + "</p>"));
    ASSERT_TRUE(shows(last));
    EXPECT_EQ(view.readerPage()->documentLoads(), loads + 1);
  }
}

TEST(ReaderNavigationDecision, Table) {
  using P = QWebEnginePage;
  using D = MailWebView::Coordinator::Decision;
  const auto decide = [](P::NavigationType type, const char* url) {
    return MailWebView::Coordinator::navigationDecision(type, QUrl(QString::fromUtf8(url)));
  };
  const QUrl web("HtTpS://example.com/x?y=%20");
  struct Row {
    const char* url;
    D link;
    D other;
  };
  const Row rows[] = {
      {"", {false, {}}, {true, {}}},
      {"relative/path", {false, {}}, {true, {}}},
      {"http://example.com/", {false, QUrl("http://example.com/")}, {false, {}}},
      {"HtTpS://example.com/x?y=%20", {false, web}, {false, {}}},
      {"mailto:a@example.com", {false, {}}, {true, {}}},
      {"data:text/html,x", {false, {}}, {true, {}}},
      {"tolvanic-reader:document/1", {false, {}}, {true, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(decide(P::NavigationTypeLinkClicked, row.url), row.link);
    for (const auto type : {P::NavigationTypeTyped, P::NavigationTypeFormSubmitted, P::NavigationTypeBackForward,
                            P::NavigationTypeReload, P::NavigationTypeOther, P::NavigationTypeRedirect}) {
      EXPECT_EQ(decide(type, row.url), row.other);
    }
  }
  // Handed out unchanged: the scheme's letter case and the escapes stay as they came.
  EXPECT_EQ(decide(P::NavigationTypeLinkClicked, "HtTpS://example.com/x?y=%20").handOut->toString(), web.toString());
}

}  // namespace
}  // namespace tolvanic
