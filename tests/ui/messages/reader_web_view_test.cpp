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
#include <QScreen>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEnginePage>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/connection_canary.h"
#include "ui/messages/reader_test_text.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/messages/reader_document.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic {
namespace {

void settle(int milliseconds) { QTest::qWait(milliseconds); }

using reader_test::htmlBody;
using reader_test::replaceAll;

class ReaderWebView : public ::testing::Test {
 protected:
  ReaderWebView() {
    view.resize(800, 600);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setOnOpenLink([this](const QUrl& url) { handedOut.push_back(url); });
  }

  // Loads the document and waits for the engine to finish it, then lets late requests happen.
  bool show(const std::string& document, bool dark = false) {
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    view.showDocument(MessageDetailDocument::withAppearance(document, dark));
    const bool loaded = finished.wait(120000);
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

  QApplication& app = webEngineApp();
  MailWebView view;
  std::vector<QUrl> handedOut;
};

TEST_F(ReaderWebView, InlineImagesStillShow) {
  // The lock-down blocks addresses, not the message's own data: images (and the policy allows them).
  const std::string html =
      "<img style=\"position:absolute;left:0;top:0;width:200px;height:200px\" src=\"data:image/svg+xml,"
      "%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' height='10'%3E%3Crect width='10' height='10' "
      "fill='red'/%3E%3C/svg%3E\">";
  ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody(html), AppLanguage::english)));
  settle(500);
  const QImage image = view.screen()->grabWindow(view.winId()).toImage();
  const QColor pixel = image.pixelColor(100, 100);
  EXPECT_GT(pixel.red(), 200);
  EXPECT_LT(pixel.green(), 60);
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
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(links[i].first);
    handedOut.clear();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 25 + 40 * static_cast<int>(i)));
    settle(400);
    const bool web = i < 4;
    if (web) {
      ASSERT_EQ(handedOut.size(), 1u);
      EXPECT_EQ(handedOut[0].toString().toStdString(),
                QUrl(QString::fromStdString(links[i].first)).toString().toStdString());
    } else {
      EXPECT_TRUE(handedOut.empty());
    }
    // A jump to an anchor stays inside the document.
    EXPECT_EQ(view.page()->url().adjusted(QUrl::RemoveFragment), document);
  }
  EXPECT_EQ(canary.connections(), 0);
}

TEST_F(ReaderWebView, LoadsOnlyWhenTheTextChanges) {
  const std::string a = MessageDetailDocument::singleMessageDocument(htmlBody("<p>A</p>"), AppLanguage::english);
  const std::string b = MessageDetailDocument::singleMessageDocument(htmlBody("<p>B</p>"), AppLanguage::english);
  QSignalSpy started(view.page(), &QWebEnginePage::loadStarted);
  ASSERT_TRUE(show(a));
  view.showDocument(MessageDetailDocument::withAppearance(a, false));
  settle(300);
  EXPECT_EQ(started.count(), 1);
  ASSERT_TRUE(show(b));
  ASSERT_TRUE(show(a));
  EXPECT_EQ(started.count(), 3);
  EXPECT_EQ(plainText(), "A");
  // The other appearance is another document for the engine.
  ASSERT_TRUE(show(a, true));
  EXPECT_EQ(started.count(), 4);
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
    std::optional<QVariantList> parts;
    QEventLoop loop;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
      parts = value.toList();
      loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!parts) loop.exec();
    ASSERT_TRUE(parts && parts->size() == 3) << "no answer from the page";
    const auto part = [&](int index, int field) { return parts->at(index).toList().at(field).toDouble(); };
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

// A link takes the reader's colour, readable on the reader's background in light and dark, unless the sender gave it
// or a box around it a background: a white link on a green button stays white.
TEST_F(ReaderWebView, LinksKeepTheSendersColoursOnlyOnTheSendersBackground) {
  const std::string html =
      "<p><a id='button' href='https://example.org/join' style='padding:8px;background:#1e8e3e;color:#ffffff'>Join</a>"
      "<table><tr><td bgcolor='#1e8e3e'><a id='cell' href='https://example.org/a' style='color:#ffffff'>Go</a></td>"
      "<td style='background-color:#1e8e3e'><a id='styled' href='https://example.org/s' style='color:#ffffff'>Go</a>"
      "</td></tr></table>"
      "<a id='bare' href='https://example.org/b' style='color:#ffffff'>White on nothing</a>"
      "<a id='plain' href='https://example.org/c'>Plain</a></p>";
  struct Link {
    const char* id;
    const char* light;
    const char* dark;
  };
  const Link links[] = {
      {"button", "rgb(255, 255, 255)", "rgb(255, 255, 255)"},
      {"cell", "rgb(255, 255, 255)", "rgb(255, 255, 255)"},
      {"styled", "rgb(255, 255, 255)", "rgb(255, 255, 255)"},
      {"bare", "rgb(0, 104, 214)", "rgb(98, 169, 255)"},
      {"plain", "rgb(0, 104, 214)", "rgb(98, 169, 255)"},
  };
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ASSERT_TRUE(show(MessageDetailDocument::htmlBodyDocument(html), dark));
    std::optional<QVariantMap> colours;
    QEventLoop loop;
    view.page()->runJavaScript(
        QStringLiteral("Object.fromEntries([...document.querySelectorAll('a')].map(a => [a.id, getComputedStyle(a)"
                       ".color]))"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
          colours = value.toMap();
          loop.quit();
        });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!colours) loop.exec();
    ASSERT_TRUE(colours.has_value()) << "no answer from the page";
    for (const Link& link : links) {
      EXPECT_EQ(colours->value(link.id).toString().toStdString(), dark ? link.dark : link.light) << link.id;
    }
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
