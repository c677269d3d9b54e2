/*
 * Builds a two-certificate chain in memory and loads the server half into a TLS context. The CA
 * signs itself and then signs the server certificate; only the CA certificate goes to disk, for
 * clients to trust. The context is stored as the last step, so a failure at any earlier point
 * leaves it null and ok() false.
 */
#include "support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace qel::test {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key makeKey() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  // The context tells OpenSSL which subject and issuer an extension refers to; the nodb call marks
  // that no configuration database is present.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so the extension is freed here whether or not the call succeeded.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool isCa,
              const std::string& altName) {
  Cert cert(X509_new());
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago until a day from now, which leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself as issuer, which makes it self-signed when
  // issuerKey is its own key.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  bool ok = true;
  if (isCa) {
    ok = addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = addExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
         addExtension(cert.get(), signer, NID_subject_alt_name, altName.c_str()) &&
         addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers all the fields set above. X509_sign returns
  // the signature size, or 0 on failure.
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return Cert();
  return cert;
}

}  // namespace

TestCertificates::TestCertificates(const std::string& subjectAltName, const std::string& caPath) : mCaPath(caPath) {
  Key caKey = makeKey();
  Key serverKey = makeKey();
  if (!caKey || !serverKey) return;
  Cert ca = makeCert(caKey.get(), "Loopback Test CA", nullptr, caKey.get(), 1, true, "");
  if (!ca) return;
  Cert server = makeCert(serverKey.get(), "loopback test server", ca.get(), caKey.get(), 2, false, subjectAltName);
  if (!server) return;

  FILE* f = std::fopen(caPath.c_str(), "w");
  if (!f) return;
  bool written = PEM_write_X509(f, ca.get()) == 1;
  std::fclose(f);
  if (!written) return;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return;
  // The context takes its own references to the certificate and key, so the local owners can
  // release theirs on return.
  if (SSL_CTX_use_certificate(ctx, server.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, serverKey.get()) != 1) {
    SSL_CTX_free(ctx);
    return;
  }
  mContext = ctx;
}

TestCertificates::~TestCertificates() {
  if (mContext) SSL_CTX_free(mContext);
  // Runs even if construction failed, so whatever file is at caPath is deleted.
  std::remove(mCaPath.c_str());
}

}  // namespace qel::test
