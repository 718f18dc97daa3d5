/*
 * Creates a certificate and its key by running openssl to its end inside a temporary directory.
 * The files vanish with the object, so they must be loaded while it lives.
 */
#include "test_certificate.h"

#include "child_process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

TestCertificate::TestCertificate() : cert_(dir_.file("cert.pem")), key_(dir_.file("key.pem")) {
    // An EC key is made in milliseconds, where RSA would slow every https test down.
    const int rc = ChildProcess::run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
         "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key_, "-out", cert_},
        dir_.file("openssl.log"));
    if (rc != 0) {
        // The log holds openssl's own output, and is read now because dir_ is removed once the
        // constructor throws.
        std::ifstream log(dir_.file("openssl.log"));
        std::ostringstream text;
        text << log.rdbuf();
        throw std::runtime_error("openssl could not make a test certificate: " + text.str());
    }
}
