#pragma once
// The Settings window's pane for a Clash subscription or imported Clash file profile, and for a subscription about
// to be added: the name (and the subscription address) to edit, the last download time or the file, the nodes with
// their types and per-node latency tests, and Save, Refresh Nodes / Reload File and Delete. It stores nothing and
// calls no service: Save builds a complete profile for onSave, the other buttons call their callbacks.
//
// Contract:
// - The name and address texts are set once, at construction; the window builds a new pane for another profile,
//   and setProfile() with the same profile's newer copy updates only what is shown of it (nodes, count, time).
//   A change of the shown profile's id resets the latency tests. A language change looks the fixed texts up again
//   and draws the node section and the date anew; typed texts and latency results stay.
// - The nodes are one list view over a model (subscription_node_list.h): thousands of nodes cost a model reset,
//   not a widget per row.
// - Save is disabled while the name is empty and, unless the profile is a Clash file, while the address is
//   empty (nothing is trimmed). Save keeps a file's path, and a subscription's last download time only while its
//   address text is unchanged.
// - Latency controls show only with a profile, a measuring function and a source other than a manual node.
// - Node names, types and latency texts are plain text.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/proxy_profile.h"
#include "ui/proxies/subscription_latency_model.h"
#include "ui/support/gui_executor.h"

class QListView;

namespace tolvanic {

class ElidedLabel;
class SubscriptionNodeListModel;

class SubscriptionDetailView : public QWidget {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void(ProxyProfile)> onSave;
    std::function<void()> onRefresh;
    std::function<void()> onDelete;
    std::optional<NodeLatencyMeasure> onTestLatency;
  };

  SubscriptionDetailView(std::optional<ProxyProfile> profile, Callbacks callbacks, bool isRefreshing, GuiExecutor gui,
                         QWidget* parent = nullptr);

  void setProfile(std::optional<ProxyProfile> profile);
  void setRefreshing(bool refreshing);

  /// What a node row's latency button does.
  void testLatency(const std::string& nodeName);

  SubscriptionLatencyModel& latencyModel() { return latencyModel_; }
  /// The node list (null for a subscription about to be added).
  QListView* nodeList() const { return nodeList_; }
  /// The profile Save would hand over now.
  ProxyProfile builtProfile() const;
  bool isSaveEnabled() const;

 private:
  bool isClashFile() const;
  bool showsLatency() const;
  void rebuildShownProfile();
  void updateLatency();
  void updateSaveEnabled();

  std::optional<ProxyProfile> profile_;
  Callbacks callbacks_;
  bool isRefreshing_;
  SubscriptionLatencyModel latencyModel_;
  Uuid newID_ = Uuid::random();

  QVBoxLayout* column_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* url_ = nullptr;
  QLabel* lastUpdated_ = nullptr;
  ElidedLabel* fileName_ = nullptr;
  QLineEdit* filePath_ = nullptr;
  QGroupBox* nodes_ = nullptr;
  QLabel* emptyNodes_ = nullptr;
  QListView* nodeList_ = nullptr;
  SubscriptionNodeListModel* nodeModel_ = nullptr;
  QLabel* latencyError_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace tolvanic
