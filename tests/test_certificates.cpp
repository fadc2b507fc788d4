/*
 * Makes a throwaway certificate authority and five server identities, one valid under that
 * authority and four each wrong in a single way, and stores them as PEM files in `dir_`. For each
 * identity the constructor creates a key, has MakeCertificate build and sign the certificate, and
 * passes both to WritePem. Owning pointers hold keys and certificates, an empty one meaning
 * failure; the authority's private key is never written. The first failure returns at once,
 * perhaps with paths already set for files that do not exist, so `ok_` turns true only after the
 * last file.
 */
#include "tests/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace trawler::testkit {
namespace {

constexpr long kDay = 24 * 60 * 60;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

struct CertificateFields {
  std::string commonName;
  std::string altNames;  // subjectAltName value; empty for none
  long validFrom;        // seconds from now
  long validUntil;
  bool isCa;
};

// Signed by `issuer` with `issuerKey`, or by itself when `issuer` is null.
Certificate MakeCertificate(const CertificateFields& fields, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
  // Counts on across calls so that certificates of one issuer differ in serial: the first object
  // built takes 1 for the CA and 2 to 6 for the servers.
  static long serial = 1;
  Certificate cert(X509_new(), X509_free);
  if (!cert) return cert;
  X509* x = cert.get();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), fields.validFrom);
  X509_gmtime_adj(X509_getm_notAfter(x), fields.validUntil);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(fields.commonName.c_str()), -1, -1, 0);
  // The name is copied, so a self-signed certificate needs its CN entry added before this call.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : x;
  bool made = AddExtension(x, signer, NID_basic_constraints, fields.isCa ? "critical,CA:TRUE" : "CA:FALSE");
  if (fields.isCa) made = made && AddExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!fields.altNames.empty()) made = made && AddExtension(x, signer, NID_subject_alt_name, fields.altNames.c_str());
  // Signing comes last because the signature covers everything set above. Success returns the
  // signature's length, hence the test for more than 0.
  made = made && X509_sign(x, issuer ? issuerKey : key, EVP_sha256()) > 0;
  if (!made) cert.reset();
  return cert;
}

bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = cert ? PEM_write_X509(file, cert) == 1
                            : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose stands first so that the file is closed after a failed write too, and an error while
  // flushing counts as failure.
  return std::fclose(file) == 0 && written;
}

}  // namespace

TestCertificates::TestCertificates() {
  Key caKey = NewKey();
  if (!caKey) return;
  Certificate ca = MakeCertificate({"Trawler Test CA", "", -kDay, 30 * kDay, true}, caKey.get(), nullptr, nullptr);
  caFile_ = dir_ / "ca.pem";
  if (!ca || !WritePem(caFile_, ca.get(), nullptr)) return;

  const std::string local = "DNS:localhost,IP:127.0.0.1";
  // Validity is given as offsets from now: "expired" ended a day ago and "future" starts a day
  // ahead.
  struct Server {
    const char* name;
    CertificateFields fields;
    bool selfSigned;
    ServerIdentity* identity;
  } servers[] = {
      {"localhost", {"localhost", local, -kDay, 30 * kDay, false}, false, &localhost_},
      {"other", {"other.example", "DNS:other.example", -kDay, 30 * kDay, false}, false, &otherName_},
      {"expired", {"localhost", local, -30 * kDay, -kDay, false}, false, &expired_},
      {"future", {"localhost", local, kDay, 30 * kDay, false}, false, &notYetValid_},
      {"self", {"localhost", local, -kDay, 30 * kDay, false}, true, &selfSigned_},
  };
  for (const Server& server : servers) {
    Key key = NewKey();
    if (!key) return;
    Certificate cert = server.selfSigned ? MakeCertificate(server.fields, key.get(), nullptr, nullptr)
                                         : MakeCertificate(server.fields, key.get(), ca.get(), caKey.get());
    server.identity->certFile = dir_ / (std::string(server.name) + ".pem");
    server.identity->keyFile = dir_ / (std::string(server.name) + ".key");
    if (!cert || !WritePem(server.identity->certFile, cert.get(), nullptr) ||
        !WritePem(server.identity->keyFile, nullptr, key.get())) {
      return;
    }
  }
  ok_ = true;
}

}  // namespace trawler::testkit
