#pragma once
// The Settings window's appearance pane: a header, then the "Theme" group with System / Light / Dark as radio
// buttons and the chosen case's description. It stores nothing: it shows the binding's value and writes a choice
// through the binding at once.

#include <QWidget>
#include <functional>

#include "ui/support/app_appearance.h"

class QButtonGroup;
class QLabel;

namespace tolvanic {

/// The application's appearance preference as the window reaches it.
struct AppearanceBinding {
  std::function<AppAppearance()> get;
  std::function<void(AppAppearance)> set;
};

class AppearanceSettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit AppearanceSettingsView(AppearanceBinding binding, QWidget* parent = nullptr);

 private:
  void showValue();

  AppearanceBinding binding_;
  QButtonGroup* choices_;
  QLabel* detail_;
};

}  // namespace tolvanic
