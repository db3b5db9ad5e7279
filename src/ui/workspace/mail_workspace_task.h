#pragma once
// What a task of the workspace model carries, and why a list query runs.
//
// Contract: a task holds the model weakly (QPointer) and writes to it only while current() holds; the loader is held
// strongly, so work already asked of it may finish after the model is gone.

#include <QPointer>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "async/cancellation.h"
#include "coordinator_faces/mail_workspace_loading.h"
#include "domain/message_query.h"
#include "ui/workspace/generation_guard.h"

namespace tolvanic {

class MailWorkspaceViewModel;

// One fence of the model, chosen by the member that returns it.
using MailWorkspaceGuardAccessor = GenerationGuard& (MailWorkspaceViewModel::*)();

struct MailWorkspaceTaskContext {
  QPointer<MailWorkspaceViewModel> model;
  std::shared_ptr<MailWorkspaceLoading> loading;
  MailWorkspaceGuardAccessor guard = nullptr;
  std::int64_t generation = 0;
  CancellationToken token;

  // The fence: the task is not cancelled, the model exists and (for a guarded task) the guard is still at the
  // generation the task started under.
  bool current() const;
};

// The body of a task whose model was gone before it began.
asio::awaitable<void> nothingToServe();

// Why a list query runs: a first page shown as loading meanwhile, a first page that keeps the shown rows until it
// arrives, or the page after a cursor, appended.
struct MailWorkspaceQueryIntent {
  enum class Kind { resetVisible, silentReset, nextPage };
  Kind kind = Kind::resetVisible;
  std::optional<MessageCursor> cursor;  // nextPage only

  static MailWorkspaceQueryIntent resetVisible() { return {Kind::resetVisible, std::nullopt}; }
  static MailWorkspaceQueryIntent silentReset() { return {Kind::silentReset, std::nullopt}; }
  static MailWorkspaceQueryIntent nextPage(MessageCursor cursor) { return {Kind::nextPage, std::move(cursor)}; }
};

}  // namespace tolvanic
