/*
 * Puts a window's content into a single grid cell that carries the least size, and clears cached
 * layout sizes on request.
 */
#include "ui/support/least_size_layout.h"

#include <QGridLayout>
#include <QLayout>
#include <QWidget>

namespace tolvanic {

QGridLayout* layOutAtLeast(QWidget* window, QWidget* content, QSize least) {
  auto* layout = new QGridLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // Set on the cell, so content that needs more still widens it.
  layout->setColumnMinimumWidth(0, least.width());
  layout->setRowMinimumHeight(0, least.height());
  layout->addWidget(content, 0, 0);
  return layout;
}

void forgetLaidOutSizes(QWidget* root) {
  for (QWidget* part : root->findChildren<QWidget*>()) part->updateGeometry();
  for (QLayout* layout : root->findChildren<QLayout*>()) layout->invalidate();
  if (QLayout* own = root->layout()) own->invalidate();
}

}  // namespace tolvanic
