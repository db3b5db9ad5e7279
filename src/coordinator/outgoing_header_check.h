#pragma once
// Texts of a compose draft that end up in message headers or in the SMTP envelope. A CR, LF or NUL in any of them
// would let the text start a header or a recipient of its own (reply identifiers come from received mail), so such
// a draft is refused as a whole, before anything is queued.

#include <stdexcept>
#include <string>

#include "coordinator_faces/compose_draft.h"

namespace tolvanic {

class OutgoingHeaderError : public std::invalid_argument {
 public:
  enum class Field { subject, recipient, inReplyTo, references };

  explicit OutgoingHeaderError(Field field);
  Field field() const { return field_; }
  friend bool operator==(const OutgoingHeaderError& a, const OutgoingHeaderError& b) { return a.field_ == b.field_; }

 private:
  Field field_;
};

/// Throws OutgoingHeaderError naming the first field (subject, recipients, In-Reply-To, References) that holds a
/// CR, LF or NUL. The body may hold line breaks.
void checkOutgoingHeaders(const ComposeDraft& draft);

}  // namespace tolvanic
