#pragma once
// What a latency test of one proxy node answers: its latency to each ping target, in milliseconds, nothing for a
// target it could not reach. A plain value the windows show and the proxy library measures.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvanic {

enum class PingTarget { baidu, google, github };
inline constexpr std::array<PingTarget, 3> kAllPingTargets{PingTarget::baidu, PingTarget::google, PingTarget::github};
std::string_view pingTargetRawValue(PingTarget target);
std::optional<PingTarget> pingTargetFromRawValue(std::string_view text);

struct NodePingResult {
  std::string nodeName;
  std::map<PingTarget, std::optional<std::int64_t>> latencyMs;  // always every target; nothing for a failed one
  friend bool operator==(const NodePingResult&, const NodePingResult&) = default;
};

}  // namespace tolvanic
