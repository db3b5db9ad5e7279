#pragma once

namespace tolvanic {

// The account pane's mode as the workspace sees it.
enum class MailWorkspaceAccountPaneMode { compact, expanded };

// How the workspace reads the account pane's layout without depending on the pane. Read on the GUI thread; an
// observable implementation announces changes of either mode itself.
class MailWorkspaceAccountPaneLayoutProviding {
 public:
  virtual ~MailWorkspaceAccountPaneLayoutProviding() = default;
  // The user's preferred mode.
  virtual MailWorkspaceAccountPaneMode preferredMode() const = 0;
  // The mode in effect: the preferred one, or compact while the window is too narrow.
  virtual MailWorkspaceAccountPaneMode effectiveMode() const = 0;
};

}  // namespace tolvanic
