#pragma once
// Per-pane latency test state of the subscription and Clash file pane: one test at a time, the last result of
// every tested node, and the text of the last failure. reset() (the pane switched to another profile) forgets all
// of it; a test still running then ends without effect, so no late result or failure appears under another profile
// and a late end never clears the marker of a newer test.
//
// Contract: lives on the GUI thread; testNode is a coroutine run there that returns when its test has ended, or at
// once when another test runs. The measuring function may hop elsewhere and may fail; a cancellation records
// nothing. A setter stores an equal value without a signal; storing a result always signals.

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "async/task.h"
#include "common/uuid.h"
#include "domain/node_ping_result.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

using NodeLatencyMeasure = std::function<asio::awaitable<NodePingResult>(std::string nodeName)>;

class SubscriptionLatencyModel : public QObject {
  Q_OBJECT

 public:
  explicit SubscriptionLatencyModel(GuiExecutor gui, QObject* parent = nullptr);

  const std::optional<std::string>& testingNodeName() const { return testingNodeName_; }
  const std::map<std::string, NodePingResult>& results() const { return results_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::optional<TaskHandle<void>>& inFlight() const { return inFlight_; }
  const Uuid& sessionID() const { return sessionID_; }

  asio::awaitable<void> testNode(std::string nodeName, NodeLatencyMeasure measure);
  /// Starts testNode as a GUI task (a button press).
  void startTest(std::string nodeName, NodeLatencyMeasure measure);
  void reset();

  /// "baidu 85ms · google — · github 240ms": every target in order, "—" for one without a number.
  static std::string latencySummary(const std::map<PingTarget, std::optional<std::int64_t>>& latencyMs);

 signals:
  void changed();

 private:
  asio::awaitable<void> runTest(std::string nodeName, NodeLatencyMeasure measure);

  GuiExecutor gui_;
  std::optional<std::string> testingNodeName_;
  std::map<std::string, NodePingResult> results_;
  std::optional<std::string> errorMessage_;
  std::optional<TaskHandle<void>> inFlight_;
  Uuid sessionID_ = Uuid::random();
};

}  // namespace tolvanic
