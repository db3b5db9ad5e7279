#include "ui/messages/reader_engine_start.h"

#include <unistd.h>

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>
#include <filesystem>
#include <system_error>

#include "diagnostics/tolvanic_logger.h"
#include "ui/messages/reader_page.h"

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

// The module's entry point, loaded on the first call; null (logged once) when no module could be taken.
ReaderPageFactory readerPageFactory() {
  static const ReaderPageFactory factory = []() -> ReaderPageFactory {
    QStringList failures;
    for (const QString& path : readerModuleCandidates(QCoreApplication::applicationDirPath())) {
      if (!QFileInfo::exists(path)) continue;
      QLibrary module(path);  // stays loaded after the object is gone: the engine cannot be unloaded
      if (module.load()) {
        if (auto found = reinterpret_cast<ReaderPageFactory>(module.resolve(kReaderPageFactory))) return found;
      }
      failures << module.errorString();
    }
    TolvanicLogger::app().error("reader web module not loaded: " +
                                (failures.isEmpty() ? std::string("no ") + kReaderModuleFile + " found"
                                                    : failures.join(QStringLiteral("; ")).toStdString()));
    return nullptr;
  }();
  return factory;
}

}  // namespace

void prepareReaderWebEngine() {
  // Chromium refuses to start its sandbox as root; the account browsers run without it there too.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  static const bool settled = (settleReaderEngineForStaticDocuments(), true);
  (void)settled;
  // The engine shares its textures through one application-wide OpenGL context. Left to itself it creates that
  // context while the QApplication is built, loading the OpenGL driver (some 50 MB resident and most of a second
  // under a software renderer) before the main window can show; loaded later, as the module is, it finds none and
  // complains. It finds this context, not yet created, in place and leaves it; createReaderGraphicsContext()
  // creates it before the first reader page.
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

std::vector<QString> readerModuleCandidates(const QString& programDirectory) {
  std::vector<QString> candidates{
      QDir(programDirectory).filePath(QStringLiteral("../lib/tolvanic/%1").arg(kReaderModuleFile))};
#if defined(TOLVANIC_BUILD_DIR) && defined(TOLVANIC_READER_MODULE)
  // Only a program inside the build tree takes the tree's module: an installed one never loads code from there.
  const QString program = QFileInfo(programDirectory).canonicalFilePath();
  const QString tree = QFileInfo(QStringLiteral(TOLVANIC_BUILD_DIR)).canonicalFilePath();
  if (!program.isEmpty() && !tree.isEmpty() && (program == tree || program.startsWith(tree + u'/')))
    candidates.push_back(QStringLiteral(TOLVANIC_READER_MODULE));
#endif
  return candidates;
}

ReaderPage* createReaderPage(QWidget* parent) {
  const ReaderPageFactory factory = readerPageFactory();
  if (!factory) return nullptr;
  createReaderGraphicsContext();  // the engine reads the shared context once, when it starts
  return factory(parent);
}

}  // namespace tolvanic
