// Hostile mail in the real reader widget on an X server (Xvfb), against canaries on loopback: a web server that counts
// every connection and a resolver that logs every name the process asks for. Each message is shown alone, all of
// them together as one conversation, and the name-bearing ones once more in a document of their own (no shared
// head, no policy), so that the engine's own rules are what holds them back. Nothing may connect, no name may be
// asked for and no script may run.
//
// The names: this binary defines getaddrinfo, which the engine's resolver calls, so every question the engine asks
// the machine arrives here first. Names under canary.test are answered "not found" and never leave; one control name
// is answered with the canary's address, and the engine is started with the application's rules excepting exactly
// that name, so the control's question shows that the engine's questions do arrive here.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <mutex>
#include <string>
#include <vector>

#include "support/connection_canary.h"
#include "ui/messages/reader_test_text.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_engine_start.h"
#include "ui/messages/reader_web_view.h"
#include "ui/support/qt_web_engine_test_app.h"

namespace {

constexpr std::string_view kCanaryDomain = ".canary.test";
constexpr char kControlName[] = "control.canary.test";

std::mutex questionsLock;
std::vector<std::string> questions;

std::vector<std::string> askedNames() {
  std::lock_guard lock(questionsLock);
  return questions;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  const std::string name = node ? node : "";
  {
    std::lock_guard lock(questionsLock);
    questions.push_back(name);
  }
  if (name == kControlName) return real("127.0.0.1", service, hints, result);
  if (name.ends_with(kCanaryDomain)) return EAI_NONAME;
  return real(node, service, hints, result);
}

namespace tolvanic {
namespace {

using reader_test::htmlBody;
using reader_test::replaceAll;

// `U/` stands for the web canary's address, `N/` for an address under a name of the canary's domain.
const char* const kCorpus[] = {
    "<img src=\"U/img\"><img src=\"N/img\">",
    "<img srcset=\"U/srcset 1x, N/srcset2 2x\" src=\"data:,\">",
    "<picture><source srcset=\"U/source\"><img src=\"N/picture\"></picture>",
    "<div style=\"background:url('U/style-attr');width:50px;height:50px\">x</div>",
    "<style>@import url(\"U/import.css\");@import url(\"N/import.css\");</style>",
    "<style>body{background-image:url(N/sheet)}</style>",
    "<link rel=\"stylesheet\" href=\"U/link.css\"><link rel=\"stylesheet\" href=\"N/link.css\">",
    "<link rel=\"prefetch\" href=\"N/prefetch\"><link rel=\"preload\" as=\"image\" href=\"U/preload\">",
    "<link rel=\"preconnect\" href=\"U/\"><link rel=\"dns-prefetch\" href=\"U/\">",
    "<link rel=\"preconnect\" href=\"N/\"><link rel=\"dns-prefetch\" href=\"N/\">",
    "<link rel=\"prerender\" href=\"N/prerender\"><link rel=\"modulepreload\" href=\"N/module.js\">",
    "<link rel=\"icon\" href=\"N/favicon.ico\">",
    "<style>@font-face{font-family:leak;src:url(N/font.woff)}p{font-family:leak}</style><p>text</p>",
    "<video poster=\"N/poster\" src=\"U/video\" autoplay></video><audio src=\"N/audio\" autoplay></audio>",
    "<video controls><source src=\"N/source.mp4\"><track src=\"N/track.vtt\"></video>",
    "<iframe src=\"N/iframe\"></iframe><object data=\"U/object\"></object><embed src=\"N/embed\">",
    "<frameset><frame src=\"N/frame\"></frameset>",
    "<form action=\"N/form\" method=\"post\"><input type=\"image\" src=\"U/input-image\"><button>go</button></form>",
    "<meta http-equiv=\"refresh\" content=\"0;url=N/refresh\">",
    "<meta http-equiv=\"x-dns-prefetch-control\" content=\"on\"><a href=\"N/prefetched-link\">link</a>"
    "<map><area href=\"N/area\"></map>",
    "<a href=\"N/plain-link\">link</a><a href=\"https://second.canary.test/\">link</a>",
    "<a href=\"N/ping-link\" ping=\"N/ping\">link</a>",
    "<base href=\"N/\"><img src=\"relative.png\"><link rel=\"stylesheet\" href=\"relative.css\">",
    "<svg width=\"50\" height=\"50\"><image href=\"N/svg-image\" width=\"50\" height=\"50\"/>"
    "<use href=\"U/svg-use#a\"/><feImage href=\"N/fe-image\"/></svg>",
    "<svg><a xlink:href=\"N/svg-link\"><text>t</text></a><style>@import url(N/svg-style.css);</style></svg>",
    "<table background=\"N/table\"><tr><td background=\"U/td\">x</td></tr></table><body background=\"N/body-bg\">",
    "<script src=\"N/script.js\"></script><script>document.title='scripted';new Image().src='U/inline-script';"
    "fetch('N/fetch')</script>",
    "<img src=\"x\" onerror=\"document.title='scripted';this.src='N/onerror'\">",
    "<body onload=\"document.title='scripted'\"><svg onload=\"document.title='scripted'\"></svg>",
    "<iframe src=\"data:text/html,<img src='N/data-frame'>\"></iframe>",
    "<iframe srcdoc=\"<img src='N/srcdoc'><script>top.document.title='scripted'</script>\"></iframe>",
    "<meta http-equiv=\"refresh\" content=\"0;url=data:text/html,<img src='N/data-refresh'>\">",
    "<object data=\"data:text/html,<img src='N/data-object'>\"></object>",
    "<meta http-equiv=\"refresh\" content=\"0;url=file:///etc/hostname\"><a href=\"blob:N/blob\">b</a>",
    "<!--<head>--><html><head><link rel=\"stylesheet\" href=\"N/comment-head.css\"></head>"
    "<body><img src=\"U/comment-head\"></body></html>",
    "<html><head data-x=\"<head>\"><img src=\"N/attribute-head\"></head><body>x</body></html>",
    "<img src=\"U/before-body\"><html><head></head><body>x<img src=\"N/after-head\"></body></html>",
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src *\"><img src=\"N/own-policy\">",
    "<noscript><img src=\"N/noscript\"></noscript><xmp><img src=\"N/xmp\"></xmp>",
    "<math><mtext><table><mglyph><style><!--</style><img title=\"--&gt;&lt;img src=N/mxss&gt;\">",
    "</div></details></section><img src=\"N/breakout\"><!--",
};

class ReaderCanary : public ::testing::Test {
 protected:
  ReaderCanary() {
    view.resize(800, 600);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setOnOpenLink([this](const QUrl& url) { handedOut.push_back(url); });
  }

  // Loads the document, waits for the engine to finish it, and then for a mark that comes after whatever the
  // document set going: a script round trip through its renderer (whose requests and hints were sent before the
  // answer), then a load of the control's name in the open profile, whose question and connection pass the same
  // resolver and socket thread of the network service after anything the document sent there.
  bool show(const std::string& document) {
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    view.showDocument(MessageDetailDocument::withAppearance(document, false));
    if (!finished.wait(20000)) return false;
    bool answered = false;
    view.page()->runJavaScript(QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld,
                               [&](const QVariant&) { answered = true; });
    if (!QTest::qWaitFor([&] { return answered; }, 20000)) return false;
    ++marks;
    const int before = canary.connections();
    marker.load(QUrl(QStringLiteral("http://%1:%2/mark-%3").arg(kControlName).arg(canary.port()).arg(marks)));
    return QTest::qWaitFor([&] { return canary.connections() > before; }, 20000);
  }

  std::string hostile(const char* entry, std::size_t index) const {
    const std::string name =
        "http://e" + std::to_string(index) + std::string(kCanaryDomain) + ":" + std::to_string(canary.port()) + "/";
    // A text of its own, so that no two messages give the same document (the view skips an unchanged one).
    return replaceAll(replaceAll(entry, "U/", canary.url("")), "N/", name) + "<p>message " + std::to_string(index);
  }

  static inline const std::string kRules =
      std::string(ReaderEngineArguments::kResolverRules) + " , EXCLUDE " + kControlName;
  QApplication& app = webEngineApp(kRules);
  ConnectionCanary canary;
  MailWebView view;
  std::vector<QUrl> handedOut;
  // A profile without the lock-down: it reaches the web canary by the one name the rules let through.
  QWebEngineProfile open;
  QWebEnginePage marker{&open};
  int marks = 0;
};

TEST_F(ReaderCanary, HostileMailConnectsNowhereAsksNoNameAndRunsNoScript) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  {
    // The canaries hear this engine: the open profile reaches the web canary by the control's name, and that name's
    // question arrives here; any other name is answered by the rules.
    QWebEnginePage control(&open);
    control.load(QUrl(QStringLiteral("http://%1:%2/control").arg(kControlName).arg(canary.port())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canary.connections() > 0; }, 20000));
    QWebEnginePage other(&open);
    QSignalSpy finished(&other, &QWebEnginePage::loadFinished);
    other.load(QUrl(QStringLiteral("http://other%1:%2/").arg(kCanaryDomain.data()).arg(canary.port())));
    ASSERT_TRUE(finished.wait(20000));
  }
  // The control's name was asked before its connection came, and the other page's name was resolved (by the rules,
  // or by a question here) before that page finished: both are in by now.
  const std::vector<std::string> controlQuestions = askedNames();
  EXPECT_NE(std::find(controlQuestions.begin(), controlQuestions.end(), kControlName), controlQuestions.end());
  EXPECT_EQ(std::count_if(controlQuestions.begin(), controlQuestions.end(),
                          [](const std::string& name) { return name != kControlName; }),
            0);
  const int baseline = canary.connections();
  const std::size_t askedBefore = controlQuestions.size();

  // Each mark made one connection and asked the control's name; nothing else came.
  const auto nothingLeaked = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(canary.connections(), baseline + marks);
    auto names = askedNames();
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(askedBefore));
    std::erase(names, std::string(kControlName));
    EXPECT_EQ(names, std::vector<std::string>{});
    EXPECT_EQ(view.page()->title().toStdString().find("scripted"), std::string::npos);
    EXPECT_TRUE(handedOut.empty());
  };

  // Each message alone.
  for (std::size_t i = 0; i < std::size(kCorpus); ++i) {
    const std::string html = hostile(kCorpus[i], i);
    SCOPED_TRACE(html);
    ASSERT_TRUE(show(MessageDetailDocument::singleMessageDocument(htmlBody(html), AppLanguage::english)));
    nothingLeaked(html);
  }

  // All of them as one conversation, each card open in turn.
  std::vector<MailWorkspaceConversationMessage> conversation;
  for (std::size_t i = 0; i < std::size(kCorpus); ++i) {
    MailWorkspaceConversationMessage message;
    message.summary.key =
        MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, static_cast<std::uint32_t>(i + 1));
    message.summary.senderAddress = "sender@example.org";
    message.body = htmlBody(hostile(kCorpus[i], i));
    conversation.push_back(std::move(message));
  }
  for (const std::size_t open : {std::size_t{0}, std::size(kCorpus) / 2, std::size(kCorpus) - 1}) {
    const InterfaceLocale locale{"en_US"};
    ASSERT_TRUE(show(MessageDetailDocument::conversationDocument(conversation, conversation[open].summary.key,
                                                                 AppLanguage::english, locale)));
    nothingLeaked("conversation open at " + std::to_string(open));
  }

  // The engine alone: the name-bearing messages in a document without the shared head, its policy and its
  // prefetch declaration, the message's own prefetch switch first.
  std::string bare =
      "<!DOCTYPE html><html><head><meta http-equiv=\"x-dns-prefetch-control\" content=\"on\">"
      "</head><body>";
  for (std::size_t i = 0; i < std::size(kCorpus); ++i) {
    if (std::string_view(kCorpus[i]).find("N/") != std::string_view::npos &&
        std::string_view(kCorpus[i]).find("U/") == std::string_view::npos) {
      bare += hostile(kCorpus[i], i);
    }
  }
  bare += "</body></html>";
  ASSERT_TRUE(show(bare));
  nothingLeaked("without the shared head");
}

}  // namespace
}  // namespace tolvanic
