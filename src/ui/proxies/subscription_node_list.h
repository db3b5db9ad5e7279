#pragma once
// The node list of the subscription and Clash file pane as one item view: a list model of the profile's nodes in
// stored order with each node's latency state, and the delegate that draws a row (name, type, the latency button or
// its progress bar, and the result line under it) and turns a press on the button into a test. A profile of
// thousands of nodes costs one model reset and the drawing of the rows on screen, never a widget per row.
//
// Contract: lives on the GUI thread. setNodes() resets the model only for another list; setLatency() repaints the
// rows in place. Names, types and results are drawn as plain text, laid out in the view's direction.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/imported_proxy_node.h"
#include "domain/node_ping_result.h"

namespace tolvanic {

class SubscriptionNodeListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    typeRole = Qt::UserRole + 1,  // the node's type (QString)
    resultRole,                   // the latency result line, empty before a result (QString)
    testableRole,                 // the row has a latency button (bool)
    testingRole,                  // this row's test runs (bool)
    buttonEnabledRole,            // its button can be pressed: no test runs (bool)
  };

  explicit SubscriptionNodeListModel(QObject* parent = nullptr);

  void setNodes(const std::vector<ImportedProxyNode>& nodes);
  void setLatency(bool testable, const std::optional<std::string>& testing,
                  const std::map<std::string, NodePingResult>& results);
  const std::string& nodeName(int row) const { return nodes_.at(static_cast<std::size_t>(row)).name; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<ImportedProxyNode> nodes_;
  bool testable_ = false;
  std::optional<std::string> testing_;
  std::map<std::string, QString> results_;
};

class SubscriptionNodeDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using TestRequest = std::function<void(int row)>;
  SubscriptionNodeDelegate(TestRequest onTest, QObject* parent = nullptr);

  /// Where a row's latency button sits: at the trailing edge of its first line.
  static QRect buttonRect(const QRect& row, Qt::LayoutDirection direction, int lineHeight);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  TestRequest onTest_;
};

}  // namespace tolvanic
