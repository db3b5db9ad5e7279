#pragma once
// The coordinator's part that keeps the mailbox catalogue: the stored catalogue with its freshness, the refresh from
// the server with its registry gate, and the diagnostics record (warnings and time) of each account's last refresh.
//
// Contract:
// - An actor on the coordinator's strand; its public operations hop onto it.
// - A refresh never throws: every problem is a failed status with the best list the store still has (none for a
//   cancellation). A refresh stops at the first step that fails, and every stop leaves through one exit.

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "common/timestamp.h"
#include "coordinator/catalog_storage_unavailable_error.h"
#include "coordinator/coordinator_collaborators.h"
#include "coordinator/saves_in_flight.h"
#include "coordinator/sign_in_holds.h"
#include "coordinator_faces/mail_workspace_values.h"
#include "domain/mailbox_operation_failure.h"
#include "mailengine/mailbox_discovery_result.h"

namespace tolvanic {

class MailboxCatalogService : public Actor, public std::enable_shared_from_this<MailboxCatalogService> {
 public:
  // Warnings and time of an account's last catalogue refresh.
  struct DiagnosticsRecord {
    std::vector<MailboxDiscoveryWarning> warnings;
    Timestamp refreshedAt;
    friend bool operator==(const DiagnosticsRecord&, const DiagnosticsRecord&) = default;
  };
  // A refresh's outcome and the discovery's warnings behind its status (none for a failure).
  struct Refresh {
    MailboxCatalogRefreshOutcome outcome;
    std::vector<MailboxDiscoveryWarning> warnings;
  };

  MailboxCatalogService(Strand strand, const PrototypeCoordinatorCollaborators& collaborators,
                        std::shared_ptr<const SavesInFlight> saves, std::shared_ptr<SignInHolds> holds);

  /// Fresh while its newest discovery is less than 900 s old; touches no server. Throws
  /// CatalogStorageUnavailableError without a catalogue store, or the store's error.
  asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalog(Uuid accountID, CancellationToken cancellation);
  /// The same for several accounts in one store read, with one time for every freshness; each account asked for
  /// has an entry (empty when it has no stored mailboxes).
  asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> cachedMailboxCatalogs(std::vector<Uuid> accountIDs,
                                                                              CancellationToken cancellation);
  asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalog(Uuid accountID, CancellationToken cancellation);
  asio::awaitable<std::optional<DiagnosticsRecord>> lastCatalogDiagnostics(Uuid accountID);
  /// The class of a connection or discovery failure: cancellation, the domain classification, then words of a
  /// refused login in the error's text (lower-cased without regard to the user's locale).
  static MailboxOperationFailure classifyCatalogFailure(std::exception_ptr error);

  // On the strand.
  const DiagnosticsRecord* diagnosticsRecord(const Uuid& accountID) const;
  std::set<Uuid> diagnosedAccountIDs() const;

 private:
  struct Run;   // one refresh's inputs and what its steps found
  struct Stop;  // where and why a refresh stopped
  asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalogOnStrand(Uuid accountID, CancellationToken cancellation);
  asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> cachedMailboxCatalogsOnStrand(std::vector<Uuid> accountIDs,
                                                                                      CancellationToken cancellation);
  // A stored list with its freshness at `now`.
  static CachedMailboxCatalog withFreshness(const Uuid& accountID, std::vector<MailboxDescriptor> mailboxes,
                                            Timestamp now);
  // Every account has its INBOX: with no stored list (the first listing never got written) it stands alone, so
  // that the messages cached of it are reachable; the list's freshness still says it was never listed.
  static std::vector<MailboxDescriptor> orInboxAlone(const Uuid& accountID, std::vector<MailboxDescriptor> mailboxes);
  asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalogOnStrand(Uuid accountID,
                                                                              CancellationToken cancellation);
  asio::awaitable<Refresh> performMailboxCatalogRefresh(Uuid accountID, std::optional<AccountOperationToken> token,
                                                        CancellationToken cancellation);
  // The steps of a refresh, in order; each answers a stop or nothing.
  asio::awaitable<std::optional<Stop>> loadAccount(Run& run);
  asio::awaitable<std::optional<Stop>> openRoute(Run& run);
  asio::awaitable<std::optional<Stop>> connect(Run& run);
  asio::awaitable<std::optional<Stop>> discover(Run& run);
  asio::awaitable<std::optional<Stop>> store(Run& run);
  // The one exit of a stopped refresh: the fresh session torn down, the log line, the stored list as the answer.
  asio::awaitable<Refresh> stopped(Run& run, Stop stop);
  asio::awaitable<Refresh> refreshed(Run& run);
  // A stop when the refresh's token is refused: the account was deleted or sent to re-authentication meanwhile.
  std::optional<Stop> accountEnded(const Run& run) const;
  // The stored catalogue, or an empty list when there is no store or it cannot be read.
  asio::awaitable<std::vector<MailboxDescriptor>> catalogFallback(Uuid accountID);

  const std::shared_ptr<AccountPersisting> accounts_;
  const std::shared_ptr<ProxySessionPreparing> runtime_;
  const std::shared_ptr<MailAccountConnecting> client_;
  const std::shared_ptr<MailboxCatalogPersisting> mailboxStore_;
  const std::shared_ptr<MailboxCatalogDiscovering> discoverer_;  // the override, else the client when it discovers
  const std::shared_ptr<AccountOperationRegistry> operations_;
  const std::shared_ptr<const SavesInFlight> saves_;
  const std::shared_ptr<SignInHolds> holds_;
  const NowFunction now_;

  std::map<Uuid, DiagnosticsRecord> lastDiagnosticsByAccount_;
};

}  // namespace tolvanic
