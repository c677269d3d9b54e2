// A throw-away certificate authority and a server certificate it signed,
// made with OpenSSL for TLS tests against the loopback server.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace qel::test {

class TestCertificates {
 public:
  // subjectAltName as OpenSSL writes it, e.g. "IP:127.0.0.1" or "DNS:other.example".
  // The CA certificate is written as PEM to caPath.
  TestCertificates(const std::string& subjectAltName, const std::string& caPath);
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool ok() const { return mContext != nullptr; }
  // Server context with the certificate and key loaded; owned by this object.
  SSL_CTX* serverContext() const { return mContext; }
  const std::string& caFile() const { return mCaPath; }

 private:
  std::string mCaPath;
  SSL_CTX* mContext = nullptr;
};

}  // namespace qel::test
