#pragma once
// A window built on a plain QWidget (Settings, a browser window, the outbox) is, to Qt's accessibility bridge, a
// client area: a screen reader meets a "filler" where it expects a window. Exposed, every such top-level window is a
// frame, as a QMainWindow is, and is read by its title.

namespace tolvanic {

// Installs the rule once; call before the first window is shown (an accessible interface, once made, is kept for
// the widget's life).
void exposeWindowsAsFrames();

}  // namespace tolvanic
