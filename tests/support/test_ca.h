#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvanic {

struct IssuedCertificate {
  std::filesystem::path certificatePath;  // PEM, leaf certificate
  std::filesystem::path keyPath;          // PEM, unencrypted private key
};

// A throw-away certificate authority: a fresh key and self-signed CA certificate written to `folder`.
// Server certificates carry the given DNS names (and 127.0.0.1 when asked) as subject alternative names.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(std::filesystem::path folder);

  IssuedCertificate issue(const std::vector<std::string>& dnsNames, bool includeLoopbackAddress = false);

  const std::filesystem::path& caCertificatePath() const { return caCertificatePath_; }
  std::string caPem() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path caCertificatePath_;
  std::filesystem::path caKeyPath_;
  int issued_ = 0;
};

}  // namespace tolvanic
