#include "common/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvanic {
namespace {

// Observers of one name see only that name, in the order they were added; an observer of every name sees all; an
// absent user info stays absent and an empty one stays empty.
TEST(NotificationCenter, DeliversByNameInOrderKeepingAbsentUserInfoApartFromEmpty) {
  auto center = NotificationCenter::make();
  std::vector<std::string> seen;
  std::vector<Notification> everything;
  auto first = center->addObserver("a", [&](const Notification& n) { seen.push_back("first:" + n.name); });
  auto second = center->addObserver("a", [&](const Notification& n) { seen.push_back("second:" + n.name); });
  auto other = center->addObserver("b", [&](const Notification& n) { seen.push_back("other:" + n.name); });
  auto all = center->addObserver(std::nullopt, [&](const Notification& n) { everything.push_back(n); });

  center->post("a");
  center->post("b", NotificationUserInfo{});
  const auto id = Uuid::random();
  center->post("c", NotificationUserInfo{{"accountID", id}, {"pendingCount", std::int64_t{3}}});

  EXPECT_EQ(seen, (std::vector<std::string>{"first:a", "second:a", "other:b"}));
  ASSERT_EQ(everything.size(), 3u);
  EXPECT_FALSE(everything[0].userInfo.has_value());
  ASSERT_TRUE(everything[1].userInfo.has_value());
  EXPECT_TRUE(everything[1].userInfo->empty());
  EXPECT_NE(everything[0], everything[1]);
  EXPECT_EQ(std::get<Uuid>(everything[2].userInfo->at("accountID")), id);
  EXPECT_EQ(std::get<std::int64_t>(everything[2].userInfo->at("pendingCount")), 3);
}

// Dropping an observation stops delivery, also when an earlier observer of the same post drops a later one; an
// observer may post again from inside a delivery without dead-locking.
TEST(NotificationCenter, RemovalAndReentrantPostsFromInsideADelivery) {
  auto center = NotificationCenter::make();
  std::vector<std::string> seen;
  NotificationObservation later;
  auto remover = center->addObserver("a", [&](const Notification&) {
    seen.push_back("remover");
    later.reset();
  });
  later = center->addObserver("a", [&](const Notification&) { seen.push_back("later"); });
  auto reposter = center->addObserver("b", [&](const Notification&) {
    seen.push_back("b");
    center->post("c");
  });
  auto nested = center->addObserver("c", [&](const Notification&) { seen.push_back("c"); });

  center->post("a");
  center->post("b");
  remover.reset();
  center->post("a");

  EXPECT_EQ(seen, (std::vector<std::string>{"remover", "b", "c"}));
}

// An observation outliving its centre is harmless to drop.
TEST(NotificationCenter, ObservationOutlivingItsCentre) {
  NotificationObservation observation;
  {
    auto center = NotificationCenter::make();
    observation = center->addObserver("a", [](const Notification&) {});
  }
  observation.reset();
  SUCCEED();
}

}  // namespace
}  // namespace tolvanic
