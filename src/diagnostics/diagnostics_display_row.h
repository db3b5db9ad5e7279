#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/timestamp.h"
#include "diagnostics/operational_diagnostics.h"

namespace tolvanic {

// One label/value line of the diagnostics pane.
struct DiagnosticsDisplayRow {
  std::string label;
  std::string value;
  std::string accessibilityText;  // label + ": " + value

  DiagnosticsDisplayRow(std::string label, std::string value);

  // label + "|" + value
  std::string id() const { return label + "|" + value; }

  // The rows of one account (generation, state, command gate, warnings), then five to
  // seven rows per mailbox. The masked address is the heading, not a row.
  static std::vector<DiagnosticsDisplayRow> rows(const AccountDiagnostics& account);

  friend bool operator==(const DiagnosticsDisplayRow&, const DiagnosticsDisplayRow&) = default;
};

class DiagnosticsTimestampFormatting {
 public:
  DiagnosticsTimestampFormatting() = delete;

  // "never", or the time in UTC as "yyyy-MM-ddTHH:mm:ssZ" (fraction dropped), whatever
  // the machine's time zone.
  static std::string string(const std::optional<Timestamp>& time);
};

}  // namespace tolvanic
