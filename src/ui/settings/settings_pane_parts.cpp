/*
 * Builds the shared pieces of the settings panes out of Qt widgets and layouts. A pane first gets
 * its column from addPaneColumn(), groups are then appended to that column, and dividers and
 * labels go into a group's own layout. Widgets are parented to the pane or group as they are made,
 * so they are deleted with it, except one handed to retireWidget().
 */
#include "ui/settings/settings_pane_parts.h"

#include "ui/support/palette_follower.h"

#include <QFrame>
#include <QHBoxLayout>

#include "ui/proxies/proxy_form_support.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/support/elided_label.h"
#include "ui/support/language_follower.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

QVBoxLayout* addPaneColumn(QWidget* pane, const char* title, const char* description) {
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(20);
  auto* header = new QVBoxLayout;
  header->setSpacing(5);
  auto* heading = showLocalizedText(makePlainLabel({}, pane), title);
  QFont font = heading->font();
  // The title scales with the platform's label font: 13 points would become 17.55.
  font.setPointSizeF(font.pointSizeF() * 1.35);
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  header->addWidget(heading);
  header->addWidget(showLocalizedText(makeSecondaryLabel(pane), description));
  column->addLayout(header);
  return column;
}

QGroupBox* addSymbolGroup(QVBoxLayout* column, const char* symbol, const char* label) {
  // The column must already be installed on a widget, since that widget becomes the group's
  // parent.
  auto* group = new QGroupBox(column->parentWidget());
  auto* box = new QVBoxLayout(group);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(group);
  // The pixmap has the text colour painted in, so it has to be drawn again when the palette
  // changes. `symbol` is kept as a bare pointer and must outlive the icon, as a string literal
  // does.
  followPalette(icon, [icon, group, symbol] {
    icon->setPixmap(symbolPixmap(symbol, group->palette().color(QPalette::WindowText), 16, group->devicePixelRatioF()));
  });
  row->addWidget(icon);
  row->addWidget(showLocalizedText(makePlainLabel({}, group), label));
  row->addStretch();
  box->addLayout(row);
  column->addWidget(group);
  return group;
}

void addGroupDivider(QGroupBox* group) {
  // Works only for a group whose layout is a QVBoxLayout, as addSymbolGroup() makes it.
  auto* box = static_cast<QVBoxLayout*>(group->layout());
  box->addSpacing(4);
  auto* divider = new QFrame(group);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  box->addWidget(divider);
  box->addSpacing(4);
}

QLabel* makeSecondaryLabel(QWidget* parent) {
  auto* label = makePlainLabel({}, parent);
  label->setWordWrap(true);
  useSecondaryColor(label);
  return label;
}

void addAccountLines(QVBoxLayout* column, const MailAccount& account, QWidget* parent, const QString& addressName) {
  auto* address = new ElidedLabel(Qt::ElideMiddle, parent, true);
  address->setObjectName(addressName);
  address->setFullText(QString::fromStdString(account.emailAddress));
  column->addWidget(address);
  auto* connection = new ElidedLabel(Qt::ElideRight, parent, true);
  connection->setFullText(QString::fromStdString(settingsConnectionLine(account)));
  QFont caption = connection->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  connection->setFont(caption);
  useSecondaryColor(connection);
  column->addWidget(connection);
}

void retireWidget(QWidget* widget, QObject* keeper) {
  widget->hide();
  // Without a parent, the widget is no longer deleted along with its old window, which is why the
  // keeper's end is connected below.
  widget->setParent(nullptr);
  // With the widget as context, the connection ends when the widget is deleted, so whichever of
  // the two deletions comes first cancels the other.
  QObject::connect(keeper, &QObject::destroyed, widget, [widget] { delete widget; });
  widget->deleteLater();
}

}  // namespace tolvanic
