#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

// The fixed values the composition root builds the services with. Services that are not built yet take theirs from
// here when they are added.
namespace tolvanic::composition {

using std::chrono::seconds;

inline constexpr std::string_view databaseFileName = "tolvanic.sqlite";
inline constexpr std::string_view proxyProfilesFolder = "proxy-profiles";
inline constexpr std::string_view runtimeFolder = "runtime";
inline constexpr std::string_view browserFolder = "browser";

inline constexpr seconds oauthRefreshLeeway{60};
inline constexpr std::int64_t loopbackBasePort = 19000;
inline constexpr std::chrono::milliseconds latencyPerRequestTimeout{5000};
inline constexpr std::chrono::milliseconds latencyReadinessBudget{10000};
inline constexpr seconds rotationPollInterval{120};
inline constexpr seconds outboxDrainInterval{30};
inline constexpr int outboxMaxAttempts = 8;
inline constexpr seconds outboxBaseBackoff{60};
inline constexpr seconds outboxMaxBackoff{900};
inline constexpr seconds browserReadyTimeout{90};
inline constexpr seconds appPasswordImportTimeout{10};
inline constexpr bool browserNetworkInstallation = false;
inline constexpr seconds subscriptionRefreshAge{86400};
inline constexpr seconds subscriptionPollInterval{900};
inline constexpr std::string_view manualNodePasswordReferencePrefix = "proxy-profile:";

// How long quitting waits for the services to stop before the process ends regardless.
inline constexpr seconds shutdownBound{6};
// The part of it a send under way gets to finish before it is recorded as interrupted.
inline constexpr seconds outboxQuitGrace{3};

}  // namespace tolvanic::composition
