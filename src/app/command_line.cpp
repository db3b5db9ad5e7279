#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace tolvanic {

namespace {

const char* versionText() {
#ifdef TOLVANIC_VERSION
  return TOLVANIC_VERSION;
#else
  return "unknown";
#endif
}

}  // namespace

std::optional<int> answerInformationOptions(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (arguments.isEmpty()) return std::nullopt;
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Tolvanic, a desktop mail client whose every mailbox reaches the Internet through its own proxy "
                     "exit."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("links"), QStringLiteral("tolvanic:// links to open."),
                               QStringLiteral("[links...]"));
  // Options this parser does not know (Qt's own, such as -platform) belong to the application: its errors are not
  // ours to report, only the three options it knows are read.
  parser.parse(arguments);
  QString asked;
  if (parser.isSet(version)) {
    asked = QStringLiteral("--version");
  } else if (parser.optionNames().contains(QStringLiteral("help-all"))) {
    asked = QStringLiteral("--help-all");
  } else if (parser.isSet(help)) {
    asked = QStringLiteral("--help");
  } else {
    return std::nullopt;
  }
  // A core application only (no display): Qt's answer names the program and its version from it.
  int count = argc;
  const QCoreApplication app(count, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tolvanic"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(versionText()));
  // Qt prints the answer on standard output and ends the process with success.
  parser.process(QStringList{arguments.first(), asked});
  return EXIT_SUCCESS;
}

}  // namespace tolvanic
