/*
 * Runs a latency test as nested GUI tasks: startTest detaches testNode, which spawns runTest,
 * keeps its handle in inFlight_ for reset to cancel, and waits for its end. runTest signals
 * changed once the test is marked as running and again when its outcome is stored.
 */
#include "ui/proxies/subscription_latency_model.h"

#include <QPointer>
#include <exception>
#include <utility>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "common/error_description.h"

namespace tolvanic {

SubscriptionLatencyModel::SubscriptionLatencyModel(GuiExecutor gui, QObject* parent) : QObject(parent), gui_(gui) {}

std::string SubscriptionLatencyModel::latencySummary(
    const std::map<PingTarget, std::optional<std::int64_t>>& latencyMs) {
  std::string line;
  for (auto target : kAllPingTargets) {
    if (!line.empty()) line += " \u00B7 ";
    line += pingTargetRawValue(target);
    line += ' ';
    auto found = latencyMs.find(target);
    // A target missing from the map and one stored without a number look alike; 0 is a number and
    // gives "0ms".
    line += found != latencyMs.end() && found->second ? std::to_string(*found->second) + "ms" : "\u2014";
  }
  return line;
}

void SubscriptionLatencyModel::startTest(std::string nodeName, NodeLatencyMeasure measure) {
  // The task may begin after the model is gone, hence the QPointer instead of a plain this.
  auto body = [self = QPointer(this), nodeName = std::move(nodeName),
               measure = std::move(measure)]() -> asio::awaitable<void> {
    if (self) co_await self->testNode(nodeName, measure);
  };
  CancellationToken never;
  spawn(gui_, never, std::move(body)).detach("latency test");
}

asio::awaitable<void> SubscriptionLatencyModel::testNode(std::string nodeName, NodeLatencyMeasure measure) {
  if (testingNodeName_) co_return;
  auto run = [self = QPointer(this), nodeName = std::move(nodeName),
              measure = std::move(measure)]() -> asio::awaitable<void> {
    if (self) co_await self->runTest(nodeName, measure);
  };
  CancellationToken never;
  auto task = spawn(gui_, never, std::move(run));
  inFlight_ = task.handle();
  emit changed();
  auto ending = task.result();  // named (g++ 12 rule)
  co_await attempt(std::move(ending));
}

asio::awaitable<void> SubscriptionLatencyModel::runTest(std::string nodeName, NodeLatencyMeasure measure) {
  QPointer self(this);
  // Checked again because testingNodeName_ is set only below: two testNode calls may both pass
  // their own check before either run gets here.
  if (testingNodeName_) co_return;
  const auto session = sessionID_;
  testingNodeName_ = nodeName;
  errorMessage_.reset();
  emit changed();

  auto measuring = measure(nodeName);
  auto outcome = co_await attempt(std::move(measuring));
  // A reset since the start: whatever this test still has to say belongs to another profile.
  if (!self || sessionID_ != session) co_return;
  // After a failure the node keeps its earlier result, shown beside the new error.
  if (outcome.value) results_[nodeName] = std::move(*outcome.value);
  if (outcome.error && !isCancellationError(outcome.error)) errorMessage_ = errorDescription(outcome.error);
  testingNodeName_.reset();
  emit changed();
}

void SubscriptionLatencyModel::reset() {
  // The new session comes before the cancel, so a test that resumes from it already finds itself
  // outdated.
  sessionID_ = Uuid::random();
  if (auto task = std::exchange(inFlight_, std::nullopt)) task->cancel();
  testingNodeName_.reset();
  results_.clear();
  errorMessage_.reset();
  emit changed();
}

}  // namespace tolvanic
