// A self-signed certificate for localhost and 127.0.0.1, made by the openssl tool for one
// test. Trust it by pointing the client's CAInfo at certPath().
#pragma once

#include "temp_dir.h"

#include <string>

class TestCertificate {
public:
    TestCertificate();
    const std::string& certPath() const { return cert_; }
    const std::string& keyPath() const { return key_; }

private:
    TempDir dir_;
    std::string cert_;
    std::string key_;
};
