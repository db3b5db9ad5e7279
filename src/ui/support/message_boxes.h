#pragma once
// The window-modal message boxes of the settings panes: a confirmation whose destructive button runs what was asked,
// and a warning with OK. Each shows its text as plain text (it may name mail addresses and profile names), is modal
// to its parent's window only, opens with open() (never a nested event loop) and deletes itself once closed.
// GUI thread only.

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace tolvanic {

// A warning titled `title` saying `text`, with the destructive button `confirm` (object name "delete") and the
// localised "Cancel" (object name "cancel"), the default button. `onConfirm` runs once the destructive button is
// clicked; Cancel, Return and Escape run nothing.
QMessageBox* openDestructiveConfirmation(QWidget* parent, const QString& title, const QString& text,
                                         const QString& confirm, std::function<void()> onConfirm);

// A warning titled `title` saying `text`, with the localised "OK".
QMessageBox* openWarningAlert(QWidget* parent, const QString& title, const QString& text);

// Marks a button that opens such a confirmation (Delete, Reset…) as destructive: its text in a red that keeps 4.5:1
// on the button's face, light or dark, and follows the appearance when it changes.
void markDestructive(QAbstractButton* button);

}  // namespace tolvanic
