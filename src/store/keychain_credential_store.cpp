/*
 * Stores, loads and deletes secrets as items of the desktop's Secret Service, each found by the
 * pair of service name and account key. The public coroutines move their arguments into a job and
 * await it on the store's own executor, because the libsecret calls block until the service
 * answers. Each job connects, builds the lookup attributes, makes one call and turns a GError into
 * a KeychainStatusError.
 */
#include "store/keychain_credential_store.h"

#include "async/offload.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace tolvanic {
namespace {

// libsecret takes the schema by pointer, so one static instance serves every call. The entry with
// a null name ends the attribute list.
const SecretSchema* credentialSchema() {
  static const SecretSchema schema = {"com.tolvanic.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// unique_ptr skips its deleter when it holds null, so these deleters never pass null to the
// release functions.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorFree>;
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using ObjectPointer = std::unique_ptr<T, ObjectUnref>;
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using TablePointer = std::unique_ptr<GHashTable, TableUnref>;
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePointer = std::unique_ptr<SecretValue, ValueUnref>;

// GLib error codes are unique only within their domain, so both are compared. Whatever is neither
// a locked keyring nor a cancelled call counts as notAvailable.
std::int32_t statusFor(const GError& error) {
  if (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED) {
    return KeychainStatusError::interactionNotAllowed;
  }
  if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CANCELLED) {
    return KeychainStatusError::userCanceled;
  }
  return KeychainStatusError::notAvailable;
}

// Takes ownership of raw, which must not be null. The message is copied into the exception before
// unwinding frees the error.
[[noreturn]] void throwFor(GError* raw, const char* operation) {
  ErrorPointer error(raw);
  throw KeychainStatusError(statusFor(*error), std::string(operation) + ": " + error->message);
}

}  // namespace

// An empty detail leaves out the parentheses: code 5 gives "keychain status 5", and with detail
// "save" it gives "keychain status 5 (save)". The base is initialized first, so detail is read
// before it is moved from.
KeychainStatusError::KeychainStatusError(std::int32_t code, std::string detail)
    : std::runtime_error("keychain status " + std::to_string(code) + (detail.empty() ? "" : " (" + detail + ")")),
      code(code),
      detail(std::move(detail)) {}

// queue_ is obtained from executor_, so executor_ has to be declared before it in the class.
KeychainCredentialStore::KeychainCredentialStore(std::string service)
    : service_(std::move(service)), executor_("tolvanic-keys"), queue_(executor_.executor()) {}

// Talks to the Secret Service itself rather than through libsecret's password helpers, which may pick a file
// backend: secrets must never land on disk outside the keyring.
SecretService* KeychainCredentialStore::connect(const char* operation) const {
  // The caller owns the returned reference and has to release it with g_object_unref, as
  // ObjectPointer does.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error != nullptr) {
    throwFor(error, operation);
  }
  return service;
}

// Returns a new table that the caller must unref. Save, load and delete all build their attributes
// here, so they address the same item. The trailing nullptr ends the variable argument list.
GHashTable* KeychainCredentialStore::attributes(const std::string& accountKey) const {
  return secret_attributes_build(credentialSchema(), "service", service_.c_str(), "account", accountKey.c_str(),
                                 nullptr);
}

void KeychainCredentialStore::saveSecretBlocking(const std::string& secret, const std::string& accountKey) const {
  // Storing under the same attributes replaces the value of the existing item: the add-or-update in one step.
  ObjectPointer<SecretService> service(connect("save"));
  TablePointer attributes(this->attributes(accountKey));
  ValuePointer value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string label = service_ + " credential " + accountKey;
  GError* error = nullptr;
  const gboolean stored =
      secret_service_store_sync(service.get(), credentialSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                label.c_str(), value.get(), nullptr, &error);
  if (error != nullptr) {
    throwFor(error, "save");
  }
  // A false result without an error still counts as a failed save, so the caller is not told that
  // the secret was kept.
  if (!stored) {
    throw KeychainStatusError(KeychainStatusError::notAvailable, "save");
  }
}

std::string KeychainCredentialStore::loadSecretBlocking(const std::string& accountKey) const {
  ObjectPointer<SecretService> service(connect("load"));
  TablePointer attributes(this->attributes(accountKey));
  GError* error = nullptr;
  ValuePointer value(secret_service_lookup_sync(service.get(), credentialSchema(), attributes.get(), nullptr, &error));
  if (error != nullptr) {
    throwFor(error, "load");
  }
  // A lookup that matches nothing returns null and sets no error, so the error is checked first to
  // tell a failure from a missing item.
  if (!value) {
    throw KeychainStatusError(KeychainStatusError::itemNotFound, "");
  }
  // The bytes belong to value, so they are copied out by length before it is released.
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes == nullptr ? "" : std::string(bytes, length));
  // Given an explicit length, the check also refuses a zero byte inside the secret.
  if (!g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr)) {
    throw KeychainStatusError(KeychainStatusError::undecodableSecret, "stored secret is not UTF-8 text");
  }
  return secret;
}

void KeychainCredentialStore::deleteSecretBlocking(const std::string& accountKey) const {
  // Clearing removes every matching item; nothing to remove is not an error.
  ObjectPointer<SecretService> service(connect("delete"));
  TablePointer attributes(this->attributes(accountKey));
  GError* error = nullptr;
  // The returned boolean is ignored because it is also false when nothing matched; only error
  // marks a failure.
  secret_service_clear_sync(service.get(), credentialSchema(), attributes.get(), nullptr, &error);
  if (error != nullptr) {
    throwFor(error, "delete");
  }
}

asio::awaitable<void> KeychainCredentialStore::saveSecret(std::string secret, std::string accountKey) {
  // The job owns both strings, as it runs on another thread. It also captures this, so the store
  // must outlive it.
  auto job = [this, secret = std::move(secret), accountKey = std::move(accountKey)] {
    saveSecretBlocking(secret, accountKey);
  };
  co_await offload(queue_, std::move(job));
}

asio::awaitable<std::string> KeychainCredentialStore::loadSecret(std::string accountKey) {
  auto job = [this, accountKey = std::move(accountKey)] { return loadSecretBlocking(accountKey); };
  co_return co_await offload(queue_, std::move(job));
}

asio::awaitable<void> KeychainCredentialStore::deleteSecret(std::string accountKey) {
  auto job = [this, accountKey = std::move(accountKey)] { deleteSecretBlocking(accountKey); };
  co_await offload(queue_, std::move(job));
}

}  // namespace tolvanic
