#pragma once
// A row of texts of any length (a sender's name, an address, an account's chip) that share one line. Each item whose
// whole width fits its fair share keeps it; the longer ones split what is left evenly, so one long text never pushes
// the others out, and no item is ever laid over another. Items below their size hint cut their own text (elided
// labels). The row asks for no more than its items' minimum sizes, so that it never widens the column it sits in.
// Room left over goes to the first item whose size policy expands across (a title before a chip), else stays empty.
// Right-to-left layouts place the items from the right.

#include <QLayout>
#include <vector>

namespace tolvanic {

class SharedRowLayout final : public QLayout {
 public:
  explicit SharedRowLayout(int spacing, QWidget* parent = nullptr);
  ~SharedRowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

  // The widths the shown items get within `width`, in their order: a pure function of the items' own sizes.
  static std::vector<int> shares(const std::vector<int>& wanted, const std::vector<int>& least, int width, int spacing);

 private:
  std::vector<QLayoutItem*> shown() const;
  int spacing_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace tolvanic
