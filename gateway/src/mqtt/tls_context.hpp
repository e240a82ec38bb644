#pragma once

// The TLS context of one broker client. The library connects to one numeric address at a time,
// so the broker's certificate is checked here for the host name the user gave (or its address
// when that is one), that name goes into the handshake (SNI), and a refused certificate leaves
// its reason in words.

#include <string>

struct ssl_ctx_st;
struct x509_store_ctx_st;
struct ssl_st;

namespace morvex::gateway::mqtt {

class tls_context {
public:
    // Trusts the host's certificate store (which honours SSL_CERT_FILE and SSL_CERT_DIR) and
    // checks the broker's certificate and the host; empty (see setup_error) when it cannot.
    explicit tls_context(const std::string& host);
    ~tls_context();
    tls_context(const tls_context&) = delete;
    tls_context& operator=(const tls_context&) = delete;

    ssl_ctx_st* get() const { return context_; }
    // Why the context could not be made; empty when it was.
    const std::string& setup_error() const { return setup_error_; }
    // Why the broker's certificate was refused since the last clear, as OpenSSL words it
    // ("hostname mismatch", "certificate has expired"); empty when it was not.
    const std::string& refusal() const { return refusal_; }
    void clear_refusal() { refusal_.clear(); }

private:
    static int on_verify(int preverified, x509_store_ctx_st* store);
    static void on_info(const ssl_st* connection, int where, int value);
    static tls_context* owner_of(const ssl_st* connection);

    ssl_ctx_st* context_ = nullptr;
    std::string server_name_;  // empty for an address, which gets no SNI
    std::string setup_error_;
    std::string refusal_;
};

}  // namespace morvex::gateway::mqtt
