#pragma once
// The interface texts a window shows cut off at its present size: each visible label, button, combo box, group box
// title, empty line edit's placeholder and plain list or tree row whose text, as drawn, needs more room than the
// user can see of the widget. One line per text found, naming the widget, the text and the two sizes.
//
// A text is measured as it is drawn: laid out with the widget's font, so that Hebrew, Arabic or Chinese drawn by a
// fallback face count with that face's widths and line heights. The room is what the user can see of the widget:
// its rectangle within each widget around it, so that a text running past the side of a scroll area's viewport (a
// page that scrolls sideways) is cut; a scroll area's viewport clips across only, since a user scrolls it down.
//
// Left out, on purpose:
// - widgets that draw mail or server data which may be any length and so are cut short by design, marked with
//   markElidesByDesign: the account's name above the mailbox list, the account list, the folder tree and the
//   message list (their rows measure by a fixed size hint and elide senders, subjects, names and addresses); and
//   rows that say so under kElidesByDesignRole (the names of profiles and nodes in Settings' sidebar);
// - a line edit's typed text (it scrolls), a tab bar's page titles (the browser elides web page titles) and tool
//   buttons that show only their symbol.
// Buttons that draw themselves are measured by their size hint, which must say what their title needs.
// Widgets inside another top-level window are left to that window (a popup is checked as a window of its own).
//
// overlappingTexts() lists the texts drawn over something else: two widgets side by side in the same parent, one of
// them showing a text, whose visible parts share pixels (a name laid over the address beside it, or over an avatar).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ui/support/plain_text.h"

namespace tolvanic {

namespace clipped_texts_detail {

// A pixel of slack across for rounding between text layout and widget geometry; none down, where a pixel less
// already cuts off the descenders.
constexpr int kSlack = 1;

inline QString describe(const QWidget* widget) {
  QString name = QString::fromLatin1(widget->metaObject()->className());
  if (!widget->objectName().isEmpty()) name += QStringLiteral(" \"") + widget->objectName() + QStringLiteral("\"");
  return name;
}

inline std::string report(const QWidget* widget, const QString& text, QSize need, QSize room) {
  return (describe(widget) + QStringLiteral(": \"") + text +
          QStringLiteral("\" needs %1x%2, has %3x%4")
              .arg(need.width())
              .arg(need.height())
              .arg(room.width())
              .arg(room.height()))
      .toStdString();
}

inline bool fits(QSize need, QSize room) {
  return need.width() <= room.width() + kSlack && need.height() <= room.height();
}

// A text's shown form: "&&" stands for "&", a single "&" marks the mnemonic and is not drawn.
inline QString withoutMnemonic(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The size of `text` as drawn in `font` on `widget`: each line laid out with the faces that draw it (fallbacks
// included), wrapped at `wrapWidth` when given, lines apart by the font's leading as a painter sets them.
inline QSize drawnSize(const QString& text, const QFont& font, const QWidget* widget,
                       std::optional<int> wrapWidth = std::nullopt) {
  const QFontMetrics primary(font, widget);
  const double leading = std::max(0, primary.leading());
  double width = 0;
  double height = 0;
  bool first = true;
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph.isEmpty() ? QStringLiteral(" ") : paragraph, font, widget);
    QTextOption option;
    option.setWrapMode(wrapWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTextDirection(widget->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(wrapWidth ? *wrapWidth : 1e6);
      if (!first) height = std::ceil(height + leading);  // a painter sets each line on a whole pixel
      first = false;
      // Down, a line takes its faces' height as the font's metrics round it, but no more than the widget's own
      // font asks for: a fallback face with a taller line box (Noto's Arabic) draws its glyphs inside the room the
      // widget's font leaves, and one with a shorter box (Noto's Hebrew) needs only its own.
      height += std::min<double>(std::round(line.ascent() + line.descent()), primary.height());
      if (!paragraph.isEmpty()) width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
  }
  return {static_cast<int>(std::ceil(width - 0.01)), static_cast<int>(std::ceil(height - 0.01))};
}

// Whether `widget` is the viewport of a scroll area: what lies below its foot is a scroll away, not cut.
inline bool isScrollViewport(const QWidget* widget) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
  return area && area->viewport() == widget;
}

// The part of `rect` (in the widget's coordinates) that the widget and those around it leave in sight. Inside a
// scroll area's viewport, and from there outwards, only across: a user scrolls down to the rest.
inline QRect visiblePart(const QWidget* widget, QRect rect) {
  bool acrossOnly = false;
  for (const QWidget* clipper = widget; clipper; clipper = clipper->isWindow() ? nullptr : clipper->parentWidget()) {
    acrossOnly = acrossOnly || isScrollViewport(clipper);
    QRect clip = clipper->rect().translated(-widget->mapTo(clipper, QPoint(0, 0)));
    if (acrossOnly) {
      clip.setTop(rect.top());
      clip.setBottom(rect.bottom());
    }
    rect &= clip;
  }
  return rect;
}

// The room inside a widget's frame the style would add to `contents`: measured against a wide box so that a
// style's minimum button width does not count as margin.
inline int styleMargin(const QWidget* widget, QStyle::ContentsType type, const QStyleOption& option, int height) {
  constexpr int wide = 1000;
  return widget->style()->sizeFromContents(type, &option, QSize(wide, height), widget).width() - wide;
}

inline void checkLabel(const QLabel* label, std::vector<std::string>& found) {
  const QString text = label->text();
  if (text.isEmpty()) return;
  QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
  if (label->indent() > 0) room.setWidth(room.width() - label->indent());
  const int wrapWidth = room.width();
  room = visiblePart(label, room);
  const bool rich =
      label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  QSize need;
  if (rich) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(text);
    if (label->wordWrap()) document.setTextWidth(wrapWidth);
    need = QSize(static_cast<int>(std::ceil(label->wordWrap() ? document.size().width() : document.idealWidth())),
                 static_cast<int>(std::ceil(document.size().height())));
  } else {
    need = drawnSize(label->buddy() ? withoutMnemonic(text) : text, label->font(), label,
                     label->wordWrap() ? std::optional(wrapWidth) : std::nullopt);
  }
  if (!fits(need, room.size())) found.push_back(report(label, text, need, room.size()));
}

inline void checkButton(const QAbstractButton* button, std::vector<std::string>& found) {
  const QString text = button->text();
  if (text.isEmpty()) return;
  const QSize textSize = drawnSize(withoutMnemonic(text), button->font(), button);
  const QSize room = visiblePart(button, button->rect()).size();
  const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
  QSize need;
  if (const auto* push = qobject_cast<const QPushButton*>(button)) {
    QStyleOptionButton option;
    option.initFrom(push);
    option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    if (push->menu()) option.features |= QStyleOptionButton::HasMenu;
    option.text = text;
    option.icon = push->icon();
    option.iconSize = push->iconSize();
    need = QSize(textSize.width() + icon + styleMargin(push, QStyle::CT_PushButton, option, textSize.height()),
                 textSize.height());
    if (push->menu()) need.rwidth() += push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, push);
  } else if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
    // As the style lays out the label: inside the frame, beside or under the symbol, left of a menu arrow.
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    QStyleOptionToolButton option;
    option.initFrom(tool);
    const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, tool);
    int label = tool->width() - 2 * frame;
    if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) label -= icon;
    if (tool->popupMode() == QToolButton::MenuButtonPopup)
      label -= tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, tool);
    need = QSize(textSize.width() + (tool->width() - label), textSize.height());
  } else if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
    // The indicator and its spacing as the size hint counts them, beside the text as drawn.
    const int indicator = button->sizeHint().width() - button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    need = QSize(indicator + textSize.width(), textSize.height());
  } else {
    // A button that draws itself says in its size hint what its text needs.
    need = button->sizeHint();
  }
  if (!fits(need, room)) found.push_back(report(button, text, need, room));
}

// What a field shows of a line of text: its contents less its text margins and the 2 pixels QLineEdit keeps each side.
inline QSize fieldTextRoom(const QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect contents =
      edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
  return visiblePart(edit, contents.adjusted(2, 0, -2, 0)).size();
}

inline void checkFieldText(const QLineEdit* edit, const QString& text, std::vector<std::string>& found) {
  const QSize room = fieldTextRoom(edit);
  const QSize need = drawnSize(text, edit->font(), edit);
  if (!fits(need, room)) found.push_back(report(edit, text, need, room));
}

inline void checkPlaceholder(const QLineEdit* edit, std::vector<std::string>& found) {
  if (edit->placeholderText().isEmpty() || !edit->text().isEmpty()) return;
  checkFieldText(edit, edit->placeholderText(), found);
}

// A read-only field shows its text as a label would: whole, or (marked as eliding by design) cut with "…". Left
// unmarked, a longer text is cut at the field's edge, mid-letter. An editable field scrolls as it is typed in.
inline void checkReadOnlyText(const QLineEdit* edit, std::vector<std::string>& found) {
  if (edit->text().isEmpty() || !edit->isReadOnly() || edit->echoMode() != QLineEdit::Normal) return;
  checkFieldText(edit, edit->text(), found);
}

inline void checkComboBox(const QComboBox* box, std::vector<std::string>& found) {
  const QString text = box->currentText();
  if (text.isEmpty() || box->isEditable()) return;
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.frame = box->hasFrame();
  option.currentText = text;
  option.currentIcon = box->itemIcon(box->currentIndex());
  option.iconSize = box->iconSize();
  const QSize field =
      visiblePart(box, box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box))
          .size();
  const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
  const QSize need = drawnSize(text, box->font(), box) + QSize(icon, 0);
  if (!fits(need, field)) found.push_back(report(box, text, need, field));
}

inline void checkGroupBox(const QGroupBox* box, std::vector<std::string>& found) {
  const QString title = box->title();
  if (title.isEmpty()) return;
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = title;
  option.subControls = QStyle::SC_GroupBoxLabel | (box->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
  option.textAlignment = box->alignment();
  const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
  const QSize need = drawnSize(withoutMnemonic(title), box->font(), box);
  const QSize room = visiblePart(box, label).size();
  if (!fits(need, room)) found.push_back(report(box, title, need, room));
}

// The rows of a list or tree whose delegate measures them with Qt's item layout.
inline void checkRows(const QAbstractItemView* view, const QModelIndex& parent, std::vector<std::string>& found) {
  const QAbstractItemModel* model = view->model();
  const auto* tree = qobject_cast<const QTreeView*>(view);
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    if (tree && tree->isRowHidden(row, parent)) continue;
    if (view->indexWidget(index) == nullptr && !index.data(kElidesByDesignRole).toBool()) {
      const auto* delegate = view->itemDelegateForIndex(index);
      const QString text = index.data(Qt::DisplayRole).toString();
      const QRect rect = view->visualRect(index);
      if (!text.isEmpty() && rect.isValid() && delegate && delegate->inherits("QStyledItemDelegate")) {
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.font = view->font();
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        option.features = QStyleOptionViewItem::HasDisplay;
        const QSize need = delegate->sizeHint(option, index);
        const QSize room = visiblePart(view->viewport(), rect).size();
        if (need.width() > room.width() + kSlack) found.push_back(report(view, text, need, room));
      }
    }
    if (tree && tree->isExpanded(index)) checkRows(view, index, found);
  }
}

// Whether the widget shows a text of its own: a label, a button, a field or a combo box with one.
inline bool showsText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return !button->text().isEmpty();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
    return !edit->text().isEmpty() || !edit->placeholderText().isEmpty();
  if (const auto* box = qobject_cast<const QComboBox*>(widget)) return !box->currentText().isEmpty();
  return false;
}

inline QString shownText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
    return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
  if (const auto* box = qobject_cast<const QComboBox*>(widget)) return box->currentText();
  return {};
}

}  // namespace clipped_texts_detail

inline std::vector<std::string> overlappingTexts(QWidget* window) {
  using namespace clipped_texts_detail;
  std::vector<std::string> found;
  QList<QWidget*> parents = window->findChildren<QWidget*>();
  parents.prepend(window);
  for (const QWidget* parent : parents) {
    if (parent->window() != window || !parent->isVisible()) continue;
    std::vector<const QWidget*> children;
    for (const QObject* object : parent->children()) {
      const auto* child = qobject_cast<const QWidget*>(object);
      if (child && !child->isWindow() && child->isVisible()) children.push_back(child);
    }
    for (std::size_t a = 0; a < children.size(); ++a) {
      for (std::size_t b = a + 1; b < children.size(); ++b) {
        const QWidget* first = children[a];
        const QWidget* second = children[b];
        if (!showsText(first) && !showsText(second)) continue;
        const QRect shared = visiblePart(first, first->rect()).translated(first->pos()) &
                             visiblePart(second, second->rect()).translated(second->pos());
        if (shared.isEmpty()) continue;
        found.push_back((describe(first) + QStringLiteral(" \"") + shownText(first) + QStringLiteral("\" and ") +
                         describe(second) + QStringLiteral(" \"") + shownText(second) +
                         QStringLiteral("\" share %1x%2 pixels").arg(shared.width()).arg(shared.height()))
                            .toStdString());
      }
    }
  }
  return found;
}

inline std::vector<std::string> clippedTexts(QWidget* window) {
  using namespace clipped_texts_detail;
  std::vector<std::string> found;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* widget : widgets) {
    if (widget->window() != window || !widget->isVisible()) continue;
    if (elidesByDesign(widget)) continue;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      checkLabel(label, found);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      checkButton(button, found);
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
      checkPlaceholder(edit, found);
      checkReadOnlyText(edit, found);
    } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
      checkComboBox(box, found);
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      checkGroupBox(group, found);
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->model()) {
      checkRows(view, view->rootIndex(), found);
    }
  }
  return found;
}

}  // namespace tolvanic
