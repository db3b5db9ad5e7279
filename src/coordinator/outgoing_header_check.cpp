/*
 * Tests a draft's header texts for CR, LF and NUL, throwing at the first hit an error that carries
 * the field and a fixed sentence without the offending text.
 */
#include "coordinator/outgoing_header_check.h"

#include <string_view>

namespace tolvanic {
namespace {

std::string describe(OutgoingHeaderError::Field field) {
  switch (field) {
    case OutgoingHeaderError::Field::subject:
      return "The subject contains a line break or NUL character.";
    case OutgoingHeaderError::Field::recipient:
      return "A recipient contains a line break or NUL character.";
    case OutgoingHeaderError::Field::inReplyTo:
      return "The In-Reply-To identifier contains a line break or NUL character.";
    case OutgoingHeaderError::Field::references:
      return "A References identifier contains a line break or NUL character.";
  }
  // Reached only by a value outside the enumerators; without it such a call would run off the
  // function's end.
  return "A header contains a line break or NUL character.";
}

// The length 3 keeps the NUL in the search set: built from the bare literal, the view would stop
// after "\r\n". Empty text passes.
bool breaksHeader(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

}  // namespace

OutgoingHeaderError::OutgoingHeaderError(Field field) : std::invalid_argument(describe(field)), field_(field) {}

void checkOutgoingHeaders(const ComposeDraft& draft) {
  using Field = OutgoingHeaderError::Field;
  if (breaksHeader(draft.subject)) throw OutgoingHeaderError(Field::subject);
  for (const auto& recipient : draft.to)
    if (breaksHeader(recipient)) throw OutgoingHeaderError(Field::recipient);
  if (draft.inReplyTo && breaksHeader(*draft.inReplyTo)) throw OutgoingHeaderError(Field::inReplyTo);
  for (const auto& reference : draft.references)
    if (breaksHeader(reference)) throw OutgoingHeaderError(Field::references);
}

}  // namespace tolvanic
