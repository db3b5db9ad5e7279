#include "ui/messages/reader_web_engine.h"

#include <QIODevice>
#include <QCoreApplication>
#include <QHash>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tolvanic {
namespace {

struct HeldDocument {
  std::shared_ptr<const std::string> text;
  int holders = 0;  // a data address is the same for the same text, whoever registered it
};

QHash<QUrl, HeldDocument>& documents() {
  static QHash<QUrl, HeldDocument> held;
  return held;
}

// Documents up to this size are handed to the engine whole in their address, as a data URL: the engine reads them
// without asking this thread for them, which a request through our scheme costs (about a quarter of a small
// document's load). Larger ones come through the scheme: beyond some 64 KB the engine reads them there in less time
// than it takes to decode them from an address (half the time at 250 KB), and encoding them would hold this thread.
constexpr std::size_t kDataAddressBytes = 64 << 10;

// A document's text read where it stands, shared with its page: handing a large document to the engine copies
// nothing on the GUI thread, and the text stays while the engine reads it, even when the page has moved on.
class SharedTextDevice final : public QIODevice {
 public:
  SharedTextDevice(std::shared_ptr<const std::string> text, QObject* parent)
      : QIODevice(parent), text_(std::move(text)) {}
  bool isSequential() const override { return false; }
  qint64 size() const override { return qint64(text_->size()); }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const qint64 at = pos();
    const qint64 count = std::min(most, size() - at);
    if (count <= 0) return at >= size() ? -1 : 0;
    std::memcpy(data, text_->data() + at, std::size_t(count));
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::shared_ptr<const std::string> text_;
};

// Lets through only the main-frame load of a held document; everything else (web addresses, file, blob, ftp, ws,
// relative addresses that resolve to our scheme, prefetches, pings) is blocked before it leaves the engine.
class ReaderRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const bool document = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                          info.requestMethod() == "GET" && isReaderDocument(info.requestUrl());
    if (!document) info.block(true);
  }
};

class ReaderDocumentHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const auto found = documents().constFind(job->requestUrl());
    if (job->requestMethod() != "GET" || found == documents().constEnd()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* text = new SharedTextDevice(found.value().text, job);
    text->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", text);  // the document says so too; a message cannot say otherwise
  }
};

void registerReaderScheme() {
  if (!QWebEngineUrlScheme::schemeByName(kReaderScheme).name().isEmpty()) return;
  QWebEngineUrlScheme scheme(kReaderScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // An opaque origin: the document can reach nothing of ours, and nothing can reach into it.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

void applyReaderSettings(QWebEngineSettings* settings) {
  using S = QWebEngineSettings;
  const std::pair<S::WebAttribute, bool> attributes[] = {
      {S::JavascriptEnabled, false},
      {S::JavascriptCanOpenWindows, false},
      {S::JavascriptCanAccessClipboard, false},
      {S::JavascriptCanPaste, false},
      {S::AllowWindowActivationFromJavaScript, false},
      {S::AutoLoadImages, true},  // data: images; everything else is blocked
      {S::AutoLoadIconsForPage, false},
      {S::TouchIconsEnabled, false},
      {S::DnsPrefetchEnabled, false},
      {S::HyperlinkAuditingEnabled, false},
      {S::PluginsEnabled, false},
      {S::PdfViewerEnabled, false},
      {S::LocalStorageEnabled, false},
      {S::LocalContentCanAccessRemoteUrls, false},
      {S::LocalContentCanAccessFileUrls, false},
      {S::AllowRunningInsecureContent, false},
      {S::AllowGeolocationOnInsecureOrigins, false},
      {S::WebGLEnabled, false},
      {S::Accelerated2dCanvasEnabled, false},
      {S::ScreenCaptureEnabled, false},
      {S::FullScreenSupportEnabled, false},
      {S::NavigateOnDropEnabled, false},
      {S::ErrorPageEnabled, false},
      {S::FocusOnNavigationEnabled, false},
      {S::PlaybackRequiresUserGesture, true},
      {S::WebRTCPublicInterfacesOnly, true},
      {S::SpatialNavigationEnabled, false},
  };
  for (const auto& [attribute, on] : attributes) settings->setAttribute(attribute, on);
  settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

QWebEngineProfile* readerProfile() {
  static QWebEngineProfile* profile = [] {
    registerReaderScheme();  // the engine takes schemes only until it starts, which the profile below does
    auto* made = new QWebEngineProfile(QCoreApplication::instance());  // no storage name: off the record
    made->setHttpCacheType(QWebEngineProfile::NoCache);  // documents come from memory, nothing from the network
    made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    made->setSpellCheckEnabled(false);
    made->setUrlRequestInterceptor(new ReaderRequestInterceptor(made));
    made->installUrlSchemeHandler(kReaderScheme, new ReaderDocumentHandler(made));
    applyReaderSettings(made->settings());
    QObject::connect(made, &QWebEngineProfile::downloadRequested, made,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    return made;
  }();
  return profile;
}

QUrl registerReaderDocument(std::shared_ptr<const std::string> html) {
  static std::uint64_t next = 0;
  QUrl url;
  if (html->size() <= kDataAddressBytes) {
    const QByteArray encoded = QByteArray::fromRawData(html->data(), qsizetype(html->size())).toBase64();
    url = QUrl(QStringLiteral("data:text/html;charset=utf-8;base64,") + QLatin1String(encoded));
  } else {
    url = QUrl(QStringLiteral("%1:document/%2").arg(QLatin1String(kReaderScheme)).arg(++next));
  }
  HeldDocument& held = documents()[url];
  held.text = std::move(html);
  ++held.holders;
  return url;
}

void releaseReaderDocument(const QUrl& url) {
  const auto found = documents().find(url);
  if (found != documents().end() && --found->holders <= 0) documents().erase(found);
}

bool isReaderDocument(const QUrl& url) { return documents().contains(url); }

}  // namespace tolvanic
