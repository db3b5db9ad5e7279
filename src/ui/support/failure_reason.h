#pragma once

#include <string>

#include "domain/mailbox_operation_failure.h"

// The short reason word of a failure class ("offline", "storage failure", ...), localised at the moment of the call,
// for the windows to insert into their own sentences ("Catalog unavailable (offline)").
namespace tolvanic {

std::string localizedReason(MailboxOperationFailure failure);

}  // namespace tolvanic
