#pragma once
// The Settings window's appearance pane: a header, then the "Theme" group with System / Light / Dark as radio
// buttons and the chosen case's description. It stores nothing: it shows the binding's value and writes a choice
// through the binding at once. The radio buttons' rings are drawn from a tone between the window and its text, so
// that they show in dark as in light.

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

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showValue();
  void outlineChoices();

  AppearanceBinding binding_;
  QButtonGroup* choices_;
  QWidget* picker_;
  QLabel* detail_;
};

}  // namespace tolvanic
