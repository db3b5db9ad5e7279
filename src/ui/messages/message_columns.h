#pragma once
// The main window's message list and reader columns, built over the window's one workspace model for the root
// view's column builder. The mailbox column belongs to the main window's own library: for it this returns null.

#include <QWidget>

#include "ui/mainwindow/root_columns.h"

namespace tolvanic {

struct ComposeHost;

QWidget* buildMessageColumn(RootColumn column, const RootColumnContext& context, QWidget* parent);
// The same, the reader's replies and forwards opening forms through `compose`.
QWidget* buildMessageColumn(RootColumn column, const RootColumnContext& context, QWidget* parent,
                            const ComposeHost& compose);

}  // namespace tolvanic
