/*
 * Makes a mosquitto handle use TLS. It first asks the library for the operating system's
 * certificates; if either step fails, it names the default file and directory instead. It then
 * requires verification of the broker's certificate and turns insecure mode off. The first failing
 * result code is returned, and later steps are skipped.
 */
#include "mqtt/tls_setup.hpp"

#include <cstdlib>
#include <filesystem>

#include <mosquitto.h>
#include <openssl/x509.h>

namespace morvex::gateway::mqtt {
namespace {

// mosquitto_tls_opts_set takes OpenSSL's verify mode as a plain int.
constexpr int verify_peer = 1;  // SSL_VERIFY_PEER

const char* from_environment_or(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The host's default trust store by name, for a library that wants a file or a directory.
int set_default_trust_store(mosquitto* handle) {
    std::error_code ignored;
    const char* file = from_environment_or(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    const char* dir = from_environment_or(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    const bool has_file = std::filesystem::is_regular_file(file, ignored);
    const bool has_dir = std::filesystem::is_directory(dir, ignored);
    // A path that does not exist is passed as null; with both null, the library's result code
    // reports the failure.
    return mosquitto_tls_set(handle, has_file ? file : nullptr, has_dir ? dir : nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int setup_tls(mosquitto* handle) {
    int rc = mosquitto_int_option(handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_tls_set(handle, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        rc = set_default_trust_store(handle);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_tls_opts_set(handle, verify_peer, nullptr, nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_tls_insecure_set(handle, false);
    }
    return rc;
}

}  // namespace morvex::gateway::mqtt
