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
  ASSERT_TRUE(first.acquire());
  QStringList received;
  int activations = 0;
  QObject::connect(&first, &SingleInstance::urlReceived, [&](const QString& url) { received << url; });
  QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

  SingleInstance second(folder.path(), "tolvanic");
  EXPECT_FALSE(second.acquire()) << "the lock is held by the first";
  const QStringList links{"tolvanic://message?account=1&uid=2", "TOLVANIC://message?uid=3"};
  ASSERT_TRUE(second.forward(links));
  ASSERT_TRUE(runEventsUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received, links);

  ASSERT_TRUE(second.forward({}));
  ASSERT_TRUE(runEventsUntil([&] { return activations == 1; }));

  // Another environment's name is another instance.
  SingleInstance staging(folder.path(), "tolvanic-staging");
  EXPECT_TRUE(staging.acquire());
}

TEST(SingleInstance, TheLockIsFreedWhenTheFirstEnds) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  {
    SingleInstance first(folder.path(), "tolvanic");
    ASSERT_TRUE(first.acquire());
  }
  SingleInstance next(folder.path(), "tolvanic");
  EXPECT_TRUE(next.acquire());
  SingleInstance nobody(folder.path(), "absent");
  EXPECT_FALSE(nobody.forward({"tolvanic://message"}, 200));
}

TEST(SingleInstance, OnlyTolvanicUrlsAreDeepLinks) {
  const QStringList arguments{"tolvanic://message?uid=1", "Tolvanic://x", "https://example.com", "--verbose",
                              "tolvanic-not-a-scheme",    "mailto:a@b.c"};
  EXPECT_EQ(SingleInstance::deepLinkArguments(arguments), (QStringList{"tolvanic://message?uid=1", "Tolvanic://x"}));
}

}  // namespace
}  // namespace tolvanic
