/*
 * Builds a small certificate authority with OpenSSL. The constructor makes the CA key and the
 * self-signed certificate and writes both as PEM; issue() reads them back from disk, builds a
 * server certificate with the same helpers and signs it. The folder therefore has to stay in place
 * for as long as certificates are issued or caPem() is called. Steps that are checked throw
 * through check(), and the unique_ptr aliases then free what was made so far.
 */
#include "support/test_ca.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tolvanic {
namespace {

// Takes the free function as a template argument, so a Key or Cert is made from a bare pointer
// with no deleter passed along.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Takes the oldest entry off OpenSSL's per-thread error queue for the message, so it belongs right
// after the step it judges.
void check(bool ok, const char* what) {
  if (!ok) {
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof(buffer));
    throw std::runtime_error(std::string("test CA: ") + what + ": " + buffer);
  }
}

Key newKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// `value` is in the syntax of OpenSSL's configuration files. Values such as "hash" and
// "keyid:always" are worked out from the certificates, so the subject's public key, and for the
// latter the issuer's key identifier, must be set before. X509_add_ext stores a copy, which is why
// the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

Cert newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Back-dated a little so clock skew between processes never makes it "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return cert;
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "open key file");
  // The result is kept until the file is closed, since check() throws and would skip fclose.
  bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  check(ok, "write key");
}

void writeCertificate(const std::filesystem::path& path, X509* cert) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "open certificate file");
  bool ok = PEM_write_X509(file, cert) == 1;
  std::fclose(file);
  check(ok, "write certificate");
}

template <typename Owned, typename Reader>
Owned readPem(const std::filesystem::path& path, Reader reader, const char* what) {
  FILE* file = std::fopen(path.c_str(), "r");
  check(file != nullptr, what);
  Owned value(reader(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  check(value != nullptr, what);
  return value;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(std::filesystem::path folder)
    : folder_(std::move(folder)), caCertificatePath_(folder_ / "ca.pem"), caKeyPath_(folder_ / "ca-key.pem") {
  std::filesystem::create_directories(folder_);
  Key key = newKey();
  Cert cert = newCertificate(key.get(), "Tolvanic Test CA", 1);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign CA");
  writeKey(caKeyPath_, key.get());
  writeCertificate(caCertificatePath_, cert.get());
}

IssuedCertificate TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames,
                                                  bool includeLoopbackAddress) {
  if (dnsNames.empty()) {
    throw std::invalid_argument("test CA: a server certificate needs at least one DNS name");
  }
  Key caKey = readPem<Key>(caKeyPath_, PEM_read_PrivateKey, "read CA key");
  Cert caCert = readPem<Cert>(caCertificatePath_, PEM_read_X509, "read CA certificate");
  // Counts up before use: the first certificate gets serial 1001 and the files server-1.pem and
  // server-1-key.pem. Serials and file names of one authority thus differ from each other, and the
  // serials from the CA's own 1.
  ++issued_;

  Key key = newKey();
  Cert cert = newCertificate(key.get(), dnsNames.front(), 1000 + issued_);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
  std::string alternativeNames;
  for (const auto& name : dnsNames) {
    // {"imap.test", "smtp.test"} gives "DNS:imap.test,DNS:smtp.test".
    alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + name;
  }
  if (includeLoopbackAddress) {
    alternativeNames += ",IP:127.0.0.1";
  }
  addExtension(cert.get(), caCert.get(), NID_subject_alt_name, alternativeNames);
  addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
  addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers the names, the key and the extensions set
  // above.
  check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign server certificate");

  std::string stem = "server-" + std::to_string(issued_);
  IssuedCertificate result{folder_ / (stem + ".pem"), folder_ / (stem + "-key.pem")};
  writeCertificate(result.certificatePath, cert.get());
  writeKey(result.keyPath, key.get());
  return result;
}

std::string TestCertificateAuthority::caPem() const {
  std::ifstream in(caCertificatePath_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tolvanic
