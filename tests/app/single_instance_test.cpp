/*
 * Each test works in its own temporary folder, so no lock or socket is shared between tests, and
 * several objects in one process stand in for separate launches. The folder and name together
 * decide which objects compete in acquire(), and a launch that finds another running passes its
 * links on with forward(). The receiving side reports them as signals, so the tests run the event
 * loop before checking.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

TEST(SingleInstance, ALaterLaunchForwardsItsLinksToTheFirst) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  SingleInstance first(folder.path(), "tolvanic");
  ASSERT_EQ(first.acquire(), SingleInstance::Acquisition::first);
  QStringList received;
  int activations = 0;
  // Connected before anything is forwarded, since a signal emitted with no connection is lost.
  QObject::connect(&first, &SingleInstance::urlReceived, [&](const QString& url) { received << url; });
  QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

  SingleInstance second(folder.path(), "tolvanic");
  EXPECT_EQ(second.acquire(), SingleInstance::Acquisition::running) << "the lock is held by the first";
  const QStringList links{"tolvanic://message?account=1&uid=2", "TOLVANIC://message?uid=3"};
  ASSERT_TRUE(second.forward(links));
  ASSERT_TRUE(runEventsUntil([&] { return received.size() == 2; }));
  // Order and spelling must survive the trip, including the upper-case scheme.
  EXPECT_EQ(received, links);

  // With no links to pass, the first is still told, through activationRequested.
  ASSERT_TRUE(second.forward({}));
  ASSERT_TRUE(runEventsUntil([&] { return activations == 1; }));

  // Another environment's name is another instance.
  SingleInstance staging(folder.path(), "tolvanic-staging");
  EXPECT_EQ(staging.acquire(), SingleInstance::Acquisition::first);
}

TEST(SingleInstance, TheLockIsFreedWhenTheFirstEnds) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  {
    // The inner scope destroys this holder before the next acquire().
    SingleInstance first(folder.path(), "tolvanic");
    ASSERT_EQ(first.acquire(), SingleInstance::Acquisition::first);
  }
  SingleInstance next(folder.path(), "tolvanic");
  EXPECT_EQ(next.acquire(), SingleInstance::Acquisition::first);
  SingleInstance nobody(folder.path(), "absent");
  EXPECT_FALSE(nobody.forward({"tolvanic://message"}, 200));
}

TEST(SingleInstance, ASocketThatCannotListenIsAFailureWithItsCauseNotAnotherInstance) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  // The lock file fits, the socket's path does not fit a local socket address.
  const QString name(120, QLatin1Char('n'));
  // The file name alone is 120 + 5 = 125 characters, above the 108 bytes Linux allows a socket
  // path.
  SingleInstance first(folder.path(), name);
  EXPECT_EQ(first.acquire(), SingleInstance::Acquisition::failed);
  EXPECT_TRUE(first.error().startsWith(folder.filePath(name + ".sock") + ": ")) << first.error().toStdString();
  // Longer than the path and colon alone, so a cause must follow them.
  EXPECT_GT(first.error().size(), folder.filePath(name + ".sock: ").size());
}

TEST(SingleInstance, OnlyTolvanicUrlsAreDeepLinks) {
  const QStringList arguments{"tolvanic://message?uid=1", "Tolvanic://x", "https://example.com", "--verbose",
                              "tolvanic-not-a-scheme",    "mailto:a@b.c"};
  // The scheme matches in either case, while sharing only its first letters is not enough.
  EXPECT_EQ(SingleInstance::deepLinkArguments(arguments), (QStringList{"tolvanic://message?uid=1", "Tolvanic://x"}));
}

}  // namespace
}  // namespace tolvanic
