#include "ui/messages/reader_web_engine.h"

#include <unistd.h>

#include <QBuffer>
#include <QByteArrayList>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QOpenGLContext>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <cstdint>
#include <filesystem>
#include <system_error>

QT_BEGIN_NAMESPACE
// Qt's own modules reach the application-wide shared context through these (exported by Qt GUI).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace tolvanic {
namespace {

// The shared context this process set up; it lives until the QApplication ends.
QOpenGLContext* ownSharedContext = nullptr;

void deleteSharedContext() {
  if (qt_gl_global_share_context() == ownSharedContext) qt_gl_set_global_share_context(nullptr);
  delete ownSharedContext;
  ownSharedContext = nullptr;
}

QHash<QUrl, QByteArray>& documents() {
  static QHash<QUrl, QByteArray> held;
  return held;
}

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
    auto* buffer = new QBuffer(job);
    buffer->setData(found.value());
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);  // the document says so too; a message cannot say otherwise
  }
};

// Without a render node the only OpenGL is Mesa's software rasteriser: some 40 MB of driver and compiler in this
// process to draw what Chromium and Qt Quick draw as well in software.
bool rendersInSoftware() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0)
      return false;
  }
  return true;
}

bool softwareRendering = false;

// A reader document is static and runs no script: one renderer process serves every page, it needs no zygote where
// there is no sandbox for it to start, and no GPU where the GPU would be a software one. The engine reads these
// arguments when it starts, after whatever else the application gave it.
void settleReaderEngineForStaticDocuments() {
  QByteArrayList arguments{"--renderer-process-limit=1"};
  if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) arguments << "--no-zygote";
  softwareRendering = rendersInSoftware();
  if (softwareRendering) {
    arguments << "--disable-gpu";
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  }
  const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (given.isEmpty() ? QByteArray() : given + ' ') + arguments.join(' '));
}

}  // namespace

void prepareReaderWebEngine() {
  // Chromium refuses to start its sandbox as root; the account browsers run without it there too.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  static const bool settled = (settleReaderEngineForStaticDocuments(), true);
  (void)settled;
  if (QWebEngineUrlScheme::schemeByName(kReaderScheme).name().isEmpty()) {
    QWebEngineUrlScheme scheme(kReaderScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // An opaque origin: the document can reach nothing of ours, and nothing can reach into it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
  }
  // The engine shares its textures through one application-wide OpenGL context. Left to itself it creates that
  // context while the QApplication is built, loading the OpenGL driver (some 50 MB resident and most of a second
  // under a software renderer) before the main window can show. It finds this context, not yet created, in place
  // and leaves it; createReaderGraphicsContext() creates it before the first reader page.
  if (!qt_gl_global_share_context()) {
    ownSharedContext = new QOpenGLContext;
    qt_gl_set_global_share_context(ownSharedContext);
    qAddPostRoutine(deleteSharedContext);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

ReaderEngineArguments::ReaderEngineArguments(int argc, char** argv, std::string_view resolverRules) {
  bool engineArguments = false;
  for (int i = 0; i < argc; ++i) {
    arguments_.emplace_back(argv[i]);
    engineArguments = engineArguments || (i > 0 && QString::fromLocal8Bit(argv[i]).compare(
                                                       QStringLiteral("--webEngineArgs"), Qt::CaseInsensitive) == 0);
  }
  if (!engineArguments) arguments_.emplace_back("--webEngineArgs");
  constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
  if (qEnvironmentVariableIsSet(kFlagsVariable)) {
    for (const QString& flag : qEnvironmentVariable(kFlagsVariable).split(u' ', Qt::SkipEmptyParts)) {
      arguments_.push_back(flag.toLocal8Bit().toStdString());
    }
    qunsetenv(kFlagsVariable);
  }
  arguments_.push_back("--host-resolver-rules=" + std::string(resolverRules));  // the engine keeps the last one
  for (std::string& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
  count_ = static_cast<int>(arguments_.size());
}

void createReaderGraphicsContext() {
  if (softwareRendering || !ownSharedContext || ownSharedContext->isValid() ||
      qt_gl_global_share_context() != ownSharedContext)
    return;
  ownSharedContext->setScreen(QGuiApplication::primaryScreen());
  ownSharedContext->setFormat(QSurfaceFormat::defaultFormat());
  ownSharedContext->create();  // one that cannot be created leaves the engine drawing without the GPU
}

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
    createReaderGraphicsContext();  // the engine reads the shared context once, when it starts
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

QUrl registerReaderDocument(QByteArray html) {
  static std::uint64_t next = 0;
  QUrl url(QStringLiteral("%1:document/%2").arg(QLatin1String(kReaderScheme)).arg(++next));
  documents().insert(url, std::move(html));
  return url;
}

void releaseReaderDocument(const QUrl& url) { documents().remove(url); }

bool isReaderDocument(const QUrl& url) { return documents().contains(url); }

}  // namespace tolvanic
