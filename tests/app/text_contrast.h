#pragma once
// The interface texts a window shows below 4.5:1 against what they sit on: each visible, enabled label, button,
// check box, radio button, combo box, group box title, line edit (its text, or its placeholder while empty) and row
// of a plain list or tree. The text's colour is the one the widget draws it in (its palette's role for that text,
// laid over the background where it is translucent), or, where no pixel has that colour and some pixel stands out
// more, that pixel's (a style sheet's or a painter's own ink); the background is read from the window's own rendering: the
// colour most of the widget's pixels have, so a parent's fill, a style sheet's badge or a button's face counts as
// what the text really sits on. One line per text found, naming the widget, the text, both colours and the ratio.
//
// Rows drawn by a delegate of the window's own (the account, mailbox and message lists) are read as they paint:
// the list is painted once more onto a recorder that keeps each run of text with the pen it was drawn in and where
// it landed, and each run is held against what the window's rendering shows around it.
//
// Every text is held to 4.5:1, large ones too: the windows' larger texts are few, and the rule reads more simply.
// Left out, on purpose: disabled controls and the form labels of disabled fields (their dimming says they do
// nothing now), and labels showing a picture.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ui/support/painted_text.h"

namespace tolvanic {

namespace text_contrast_detail {

// WCAG's contrast ratio of two opaque colours.
inline double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// `ink` as it shows over `below`.
inline QColor over(const QColor& ink, const QColor& below) {
  const double a = ink.alphaF();
  return QColor::fromRgbF(static_cast<float>(ink.redF() * a + below.redF() * (1 - a)),
                          static_cast<float>(ink.greenF() * a + below.greenF() * (1 - a)),
                          static_cast<float>(ink.blueF() * a + below.blueF() * (1 - a)));
}

// The pixel of `area` that stands out most from `background`: the ink where a widget draws its text in a colour
// other than its palette's (a style sheet's, a painter's own).
inline QColor strongest(const QImage& image, QRect area, const QColor& background) {
  area = area.intersected(image.rect());
  QColor found = background;
  double best = 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (const double ratio = contrast(pixel, background); ratio > best) {
        best = ratio;
        found = pixel;
      }
    }
  }
  return found;
}

// Whether some pixel of `area` has `color` (within a rounding step).
inline bool drawnIn(const QImage& image, QRect area, const QColor& color) {
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green()) +
              std::abs(qBlue(pixel) - color.blue()) <=
          12)
        return true;
    }
  }
  return false;
}

// The colour most pixels of `area` have (near colours counted together, as a gradient's face), their average.
inline QColor dominant(const QImage& image, QRect area) {
  area = area.intersected(image.rect());
  std::map<QRgb, std::pair<int, std::array<long, 3>>> buckets;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      auto& [count, sums] = buckets[pixel & 0xF8F8F8];
      ++count;
      sums[0] += qRed(pixel);
      sums[1] += qGreen(pixel);
      sums[2] += qBlue(pixel);
    }
  }
  if (buckets.empty()) return {};
  const auto& [count, sums] = std::max_element(buckets.begin(), buckets.end(), [](const auto& a, const auto& b) {
                                return a.second.first < b.second.first;
                              })->second;
  return QColor(static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count),
                static_cast<int>(sums[2] / count));
}

struct Reader {
  QWidget* window;
  QImage image;  // the window's rendering, in device pixels
  std::vector<std::string> found;

  QRect devicePixels(const QWidget* widget, QRect rect) const {
    const QPoint origin = widget->mapTo(window, rect.topLeft());
    const double ratio = image.devicePixelRatio();
    return QRect(QPoint(static_cast<int>(origin.x() * ratio), static_cast<int>(origin.y() * ratio)),
                 QSize(static_cast<int>(rect.width() * ratio), static_cast<int>(rect.height() * ratio)));
  }

  void check(const QWidget* widget, const QString& text, QColor ink, QRect area) {
    if (text.trimmed().isEmpty() || area.isEmpty()) return;
    const QRect pixels = devicePixels(widget, area);
    const QColor background = dominant(image, pixels);
    if (!background.isValid()) return;
    QColor shown = over(ink, background);
    // Text drawn in a colour of its own (white on an accent button, say) stands out more than the palette's; thin
    // glyphs never reach their ink in full, so a fainter strongest pixel says nothing.
    if (!drawnIn(image, pixels, shown)) {
      const QColor drawn = strongest(image, pixels, background);
      if (contrast(drawn, background) > contrast(shown, background)) shown = drawn;
    }
    const double ratio = contrast(shown, background);
    if (ratio >= 4.5) return;
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QStringLiteral(" \"") + widget->objectName() + QStringLiteral("\"");
    found.push_back((name + QStringLiteral(": \"") + text.left(60) + QStringLiteral("\" ") + shown.name() +
                     QStringLiteral(" on ") + background.name() + QStringLiteral(" = ") +
                     QString::number(ratio, 'f', 2) + QStringLiteral(":1"))
                        .toStdString());
  }

  // A form's label of a field that is disabled is dimmed with it.
  static bool labelsDisabledField(const QLabel* label) {
    const auto* form = label->parentWidget() ? qobject_cast<QFormLayout*>(label->parentWidget()->layout()) : nullptr;
    if (!form) return false;
    int row = -1;
    QFormLayout::ItemRole role{};
    form->getWidgetPosition(const_cast<QLabel*>(label), &row, &role);
    if (row < 0 || role != QFormLayout::LabelRole) return false;
    const auto* field = form->itemAt(row, QFormLayout::FieldRole);
    return field && field->widget() && !field->widget()->isEnabled();
  }

  static QPalette::ColorGroup group(const QWidget* widget) {
    return widget->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  }
  // Inside the frame a button, a box or a field draws around its text.
  static QRect inner(const QWidget* widget) { return widget->rect().adjusted(3, 3, -3, -3); }

  void rows(const QAbstractItemView* view, const QModelIndex& parent) {
    const auto* model = view->model();
    const auto* tree = qobject_cast<const QTreeView*>(view);
    for (int row = 0; row < model->rowCount(parent); ++row) {
      for (int column = 0; column < model->columnCount(parent); ++column) {
        const QModelIndex index = model->index(row, column, parent);
        const QRect rect = view->visualRect(index);
        if (!rect.intersects(view->viewport()->rect())) continue;
        const bool selected = view->selectionModel() && view->selectionModel()->isSelected(index);
        QColor ink = view->palette().color(group(view), selected ? QPalette::HighlightedText : QPalette::Text);
        if (const auto brush = index.data(Qt::ForegroundRole); brush.canConvert<QBrush>() && !selected)
          ink = brush.value<QBrush>().color();
        check(view->viewport(), index.data(Qt::DisplayRole).toString(), ink, rect);
      }
      const QModelIndex first = model->index(row, 0, parent);
      if (tree && tree->isExpanded(first)) rows(view, first);
    }
  }

  // The rows as the view's own delegate paints them (its index widgets are read as widgets of their own).
  void paintedRows(const QAbstractItemView* view) {
    QWidget* viewport = view->viewport();
    TextRunRecorder recorder(viewport->size());
    viewport->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    for (const PaintedRun& run : recorder.placed) {
      if (run.text.trimmed().isEmpty()) continue;
      const QRect box = run.box & viewport->rect();
      if (box.height() < 4 || box.width() < 2) continue;  // scrolled out of sight
      check(viewport, run.text, run.ink, box);
    }
  }

  void read(QWidget* widget) {
    const auto ink = [&](QPalette::ColorRole role) { return widget->palette().color(group(widget), role); };
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (!label->pixmap().isNull() || labelsDisabledField(label)) return;
      check(widget, label->text(), ink(widget->foregroundRole()), widget->contentsRect());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      check(widget, button->text(), ink(widget->foregroundRole()), inner(widget));
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
      const bool empty = edit->text().isEmpty();
      check(widget, empty ? edit->placeholderText() : edit->text(),
            ink(empty ? QPalette::PlaceholderText : QPalette::Text), inner(widget));
    } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
      check(widget, box->currentText(), ink(box->isEditable() ? QPalette::Text : QPalette::ButtonText), inner(widget));
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      const QRect title(0, 0, widget->width(), widget->fontMetrics().height());
      check(widget, group->title(), ink(QPalette::WindowText), title);
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->model()) {
      const auto* delegate = view->itemDelegate();
      if (delegate && delegate->metaObject() == &QStyledItemDelegate::staticMetaObject) {
        rows(view, view->rootIndex());
      } else {
        paintedRows(view);
      }
    }
  }
};

}  // namespace text_contrast_detail

// WCAG's contrast ratio of two opaque colours.
inline double textContrast(const QColor& a, const QColor& b) { return text_contrast_detail::contrast(a, b); }

// The contrast of what a picture of drawn text shows: its most frequent colour is the paper, the pixel that stands
// out most from it the ink (1 where nothing is drawn, as a page not drawn yet).
inline double drawnTextContrast(const QImage& image) {
  using namespace text_contrast_detail;
  const QColor paper = dominant(image, image.rect());
  return contrast(strongest(image, image.rect(), paper), paper);
}

// The lines found, one a line, for a failure's message.
inline std::string listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// A symbol's ink: the colour of its most opaque pixel, made opaque; invalid for a picture of several colours (a
// photo, a coloured emblem of the desktop's), which is no symbol.
inline QColor symbolInk(const QImage& symbol) {
  QColor ink(Qt::transparent);
  for (int y = 0; y < symbol.height(); ++y)
    for (int x = 0; x < symbol.width(); ++x)
      if (const QColor pixel = symbol.pixelColor(x, y); pixel.alpha() > ink.alpha()) ink = pixel;
  if (ink.alpha() == 0) return {};
  for (int y = 0; y < symbol.height(); ++y) {
    for (int x = 0; x < symbol.width(); ++x) {
      const QColor pixel = symbol.pixelColor(x, y);
      if (pixel.alpha() > 128 && std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                                         std::abs(pixel.blue() - ink.blue()) >
                                     24)
        return {};
    }
  }
  ink.setAlpha(255);
  return ink;
}

// The contrast of a one-colour symbol against `background` (1 for a picture of several colours or none).
inline double symbolContrast(const QImage& symbol, const QColor& background) {
  const QColor ink = symbolInk(symbol);
  return ink.isValid() ? text_contrast_detail::contrast(ink, background) : 1;
}

// The symbols a window shows below 3:1 against what they sit on: each visible, enabled button's icon and each
// label's picture drawn in one colour. What a symbol sits on is the colour most of the widget's other pixels have
// in the window's rendering. One line per symbol found, naming the widget, both colours and the ratio.
inline std::vector<std::string> lowContrastSymbols(QWidget* window) {
  using namespace text_contrast_detail;
  const QImage image = window->grab().toImage();
  const double ratio = image.devicePixelRatio();
  std::vector<std::string> found;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* widget : widgets) {
    if (widget->window() != window || !widget->isVisible() || !widget->isEnabled()) continue;
    QImage symbol;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->icon().isNull()) {
      symbol = button->icon()
                   .pixmap(button->iconSize(), ratio, QIcon::Normal, button->isChecked() ? QIcon::On : QIcon::Off)
                   .toImage();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->pixmap().isNull()) {
      symbol = label->pixmap().toImage();
    }
    const QColor ink = symbol.isNull() ? QColor() : symbolInk(symbol);
    if (!ink.isValid()) continue;
    // The widget's pixels in the window's rendering, the symbol's own left out.
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    const QRect area = QRect(origin * ratio, widget->size() * ratio).intersected(image.rect());
    std::vector<QRgb> others;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (std::abs(qRed(pixel) - ink.red()) + std::abs(qGreen(pixel) - ink.green()) +
                std::abs(qBlue(pixel) - ink.blue()) >
            60)
          others.push_back(pixel);
      }
    }
    if (others.empty()) continue;
    QImage around(static_cast<int>(others.size()), 1, QImage::Format_RGB32);
    std::copy(others.begin(), others.end(), reinterpret_cast<QRgb*>(around.bits()));
    const QColor background = dominant(around, around.rect());
    if (const double value = contrast(ink, background); value < 3.0) {
      QString name = QString::fromLatin1(widget->metaObject()->className());
      if (!widget->objectName().isEmpty()) name += QStringLiteral(" \"") + widget->objectName() + QStringLiteral("\"");
      found.push_back((name + QStringLiteral(": ") + ink.name() + QStringLiteral(" on ") + background.name() +
                       QStringLiteral(" = ") + QString::number(value, 'f', 2) + QStringLiteral(":1"))
                          .toStdString());
    }
  }
  return found;
}

inline std::vector<std::string> lowContrastTexts(QWidget* window) {
  text_contrast_detail::Reader reader{window, window->grab().toImage(), {}};
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* widget : widgets) {
    if (widget->window() != window || !widget->isVisible() || !widget->isEnabled()) continue;
    reader.read(widget);
  }
  return reader.found;
}

}  // namespace tolvanic
