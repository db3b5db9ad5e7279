#include "async/cancellation.h"

#include <optional>
#include <stop_token>

#include "async/error_kind.h"

namespace tolvanic {

namespace detail {

// std::stop_source gives the callback guarantees we promise (run once, at once if already stopped, destructor waits
// for a run on another thread). The optional link keeps a child cancelled with its parent.
struct CancellationNode {
  std::stop_source source;
  std::optional<std::stop_callback<std::function<void()>>> parentLink;
};

}  // namespace detail

bool isCancellationError(const std::exception_ptr& error) noexcept { return holdsError<CancellationError>(error); }

// Holds the node too, so a registration keeps its token linked to the parent for as long as it stands.
struct CancellationRegistration::Impl {
  Impl(std::shared_ptr<const detail::CancellationNode> node, std::function<void()> callback)
      : node(std::move(node)), callback(this->node->source.get_token(), std::move(callback)) {}
  std::shared_ptr<const detail::CancellationNode> node;
  std::stop_callback<std::function<void()>> callback;
};

CancellationRegistration::CancellationRegistration() noexcept = default;
CancellationRegistration::CancellationRegistration(CancellationRegistration&&) noexcept = default;

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    impl_ = std::move(other.impl_);
    guard_ = std::move(other.guard_);
  }
  return *this;
}

CancellationRegistration::~CancellationRegistration() { reset(); }

void CancellationRegistration::reset() noexcept {
  impl_.reset();
  guard_.reset();
}

void CancellationRegistration::keepAlive(std::shared_ptr<void> guard) { guard_ = std::move(guard); }

CancellationToken::CancellationToken(std::shared_ptr<const detail::CancellationNode> node) noexcept
    : node_(std::move(node)) {}

bool CancellationToken::isCancelled() const noexcept { return node_ && node_->source.stop_requested(); }

void CancellationToken::throwIfCancelled() const {
  if (isCancelled()) throw CancellationError();
}

bool CancellationToken::canBeCancelled() const noexcept { return node_ != nullptr; }

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
  CancellationRegistration registration;
  if (node_) {
    registration.impl_ = std::make_unique<CancellationRegistration::Impl>(node_, std::move(callback));
  }
  return registration;
}

CancellationSource::CancellationSource() : node_(std::make_shared<detail::CancellationNode>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent) : CancellationSource() {
  if (!parent.node_) return;
  // The callback holds only the child's stop state, never the node, so parent and child form no cycle.
  node_->parentLink.emplace(parent.node_->source.get_token(),
                            [child = node_->source]() mutable { child.request_stop(); });
}

CancellationToken CancellationSource::token() const noexcept { return CancellationToken(node_); }

void CancellationSource::cancel() noexcept { node_->source.request_stop(); }

bool CancellationSource::isCancelled() const noexcept { return node_->source.stop_requested(); }

}  // namespace tolvanic
