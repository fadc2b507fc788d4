// Certificates made at test time in a temporary directory: a test CA and
// server certificates of several kinds, each a PEM chain file and a key file.
#pragma once

#include <string>

#include "tests/process.h"

namespace trawler::testkit {

struct ServerIdentity {
  std::string certFile;  // the certificate (and nothing else: the CA is trusted or not)
  std::string keyFile;
};

class TestCertificates {
 public:
  // Makes every file; ok() tells whether that worked.
  TestCertificates();
  bool ok() const { return ok_; }

  const std::string& caFile() const { return caFile_; }  // the test CA, to trust
  // Signed by the CA for "localhost" and 127.0.0.1, valid now.
  const ServerIdentity& localhost() const { return localhost_; }
  // Signed by the CA for "other.example" only.
  const ServerIdentity& otherName() const { return otherName_; }
  // Signed by the CA for "localhost" and 127.0.0.1, expired yesterday.
  const ServerIdentity& expired() const { return expired_; }
  // Signed by the CA for "localhost" and 127.0.0.1, valid from tomorrow.
  const ServerIdentity& notYetValid() const { return notYetValid_; }
  // Signed by itself for "localhost" and 127.0.0.1.
  const ServerIdentity& selfSigned() const { return selfSigned_; }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string caFile_;
  ServerIdentity localhost_, otherName_, expired_, notYetValid_, selfSigned_;
};

}  // namespace trawler::testkit
