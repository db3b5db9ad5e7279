#include <QApplication>
#include <QThread>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "app/command_line.h"
#include "app/composition_constants.h"
#include "app/composition_root.h"
#include "app/environment_bootstrap.h"
#include "app/first_list_frame.h"
#include "app/session_bus.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "proxy/mihomo_locator.h"
#include "ui/messages/reader_engine_start.h"

using namespace tolvanic;

namespace {

// A later launch hands its links to the running application; it may still be starting, so it is asked a few times.
int forwardToRunningInstance(const SingleInstance& instance, const QStringList& urls) {
  for (int attempt = 0; attempt < 25; ++attempt) {
    if (instance.forward(urls, 1000)) return EXIT_SUCCESS;
    QThread::msleep(200);
  }
  std::cerr << "Tolvanic is already running and does not answer." << std::endl;
  return EXIT_FAILURE;
}

// The shipped files: share/tolvanic/Resources beside bin/ when installed, at the top of the build tree otherwise.
std::optional<std::filesystem::path> resourceDirectory(const std::filesystem::path& programDirectory) {
  for (const auto* relative : {"../share/tolvanic/Resources", "../../share/tolvanic/Resources"}) {
    std::error_code error;
    const auto candidate = std::filesystem::weakly_canonical(programDirectory / relative, error);
    if (!error && std::filesystem::is_directory(candidate, error)) return candidate;
  }
  return std::nullopt;
}

void stopEnvironment(BuiltOnce<AppEnvironment>& shared) {
  if (tolvanic::stopEnvironment(shared.get()) == ShutdownOutcome::timedOut) {
    // What did not stop is cleaned up at the next start; the process must not hang on it.
    std::cerr << "Tolvanic: the services did not stop within " << composition::shutdownBound.count()
              << " s; quitting anyway." << std::endl;
    std::_Exit(EXIT_SUCCESS);
  }
  shared.reset();
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered before anything needs a display.
  if (const auto status = answerInformationOptions(argc, argv)) return *status;
  keepLibrariesFromLaunchingASessionBus();
  prepareReaderWebEngine();
  ReaderEngineArguments arguments(argc, argv);
  QApplication app(arguments.argc(), arguments.argv());
  QApplication::setOrganizationName(QStringLiteral("Tolvanic"));
  QApplication::setDesktopFileName(QStringLiteral("tolvanic"));
  reportFirstListFrameWhenAsked();

  EnvironmentSettings settings;
  try {
    settings = environmentSettings(configuredEnvironment());
  } catch (const std::exception& error) {
    stopWithBootstrapFailure(error);
  }
  const QString settingsName = QString::fromStdString(settings.settingsName);
  QApplication::setApplicationName(settingsName);

  SingleInstance instance(SingleInstance::defaultDirectory(), settingsName.toLower());
  const QStringList urls = SingleInstance::deepLinkArguments(QApplication::arguments().mid(1));
  switch (instance.acquire()) {
    case SingleInstance::Acquisition::first:
      break;
    case SingleInstance::Acquisition::running:
      return forwardToRunningInstance(instance, urls);
    case SingleInstance::Acquisition::failed:
      std::cerr << "Tolvanic cannot start: " << instance.error().toStdString() << std::endl;
      return EXIT_FAILURE;
  }
  // From here a termination signal quits as Quit does: once the loop runs (at once when it already does), it ends
  // and the bounded shutdown below runs.
  TerminationSignals terminations;
  QObject::connect(&terminations, &TerminationSignals::terminationRequested, &app, &QApplication::quit);

  BuiltOnce<AppEnvironment> shared([&settings] {
    const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
    CompositionInputs inputs{userDataRoot() / settings.dataFolderName, settings.keychainService,
                             MihomoLocator::defaultSearchPaths(std::nullopt), resourceDirectory(program), program};
    return makeLiveEnvironment(inputs);
  });
  AppEnvironment& environment = shared.get();
  // The windows' tasks resume here; it outlives the services, whose work may still hand results back until they stop.
  GuiExecutorContext gui;

  auto defaults = std::make_shared<UserDefaults>(UserDefaults::standardFilePath(settingsName));
  int status = 0;
  {
    AppShell shell(environment, defaults, nullptr, &gui);
    QObject::connect(&instance, &SingleInstance::urlReceived, &shell,
                     [&shell](const QString& url) { shell.handleOpenURL(QUrl(url)); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell,
                     [&shell] { shell.scenes().activateMainWindow(); });
    // Without a session bus or a notification service the application goes on without notifications.
    if (const auto bus = desktopSessionBus()) shell.startNewMailNotifications(*bus);
    shell.start();
    for (const QString& url : urls) shell.handleOpenURL(QUrl(url));
    status = QApplication::exec();
  }
  stopEnvironment(shared);
  return status;
}
