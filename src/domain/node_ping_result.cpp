/*
 * Maps ping targets to their texts and back; the reverse lookup tries each entry of
 * kAllPingTargets, so a target missing from that array cannot be parsed.
 */
#include "domain/node_ping_result.h"

namespace tolvanic {

std::string_view pingTargetRawValue(PingTarget target) {
  switch (target) {
    case PingTarget::baidu:
      return "baidu";
    case PingTarget::google:
      return "google";
    case PingTarget::github:
      return "github";
  }
  return {};
}

std::optional<PingTarget> pingTargetFromRawValue(std::string_view text) {
  for (auto target : kAllPingTargets)
    if (pingTargetRawValue(target) == text) return target;
  return std::nullopt;
}

}  // namespace tolvanic
