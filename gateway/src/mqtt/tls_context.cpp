/*
 * Builds an OpenSSL client context for one broker: TLS 1.2 or later, no compression, the default
 * trust store, and a certificate check for the given host name or address. Each context stores a
 * pointer to its tls_context, so the static OpenSSL callbacks can find the object. on_verify keeps
 * the first refusal reason, and on_info sets the SNI name at the start of each handshake.
 */
#include "mqtt/tls_context.hpp"

#include <arpa/inet.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace morvex::gateway::mqtt {
namespace {

bool is_address(const std::string& host) {
    // The buffer fits the larger, IPv6 form; only whether the text parses matters.
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// Where each context finds the tls_context that owns it.
int owner_index() {
    // The static is set on the first call, so every context in the process shares one slot index.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string last_openssl_error() {
    char text[256] = {};
    // Only the earliest queued error is reported; the rest are cleared so they do not turn up in a
    // later message.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

}  // namespace

tls_context::tls_context(const std::string& host) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (context_ == nullptr) {
        setup_error_ = last_openssl_error();
        return;
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_options(context_, SSL_OP_NO_COMPRESSION);
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context_);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool address = is_address(host);
    // An address is matched against the certificate's IP entries, a name against its DNS names.
    // Partial wildcards in a name are not accepted.
    const int named = address ? X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str())
                              : X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
    // On any failure the context is freed, get() returns null and setup_error_ holds the reason.
    // On success the context points back to this object, which cannot be copied.
    if (SSL_CTX_set_default_verify_paths(context_) != 1 || named != 1 ||
        SSL_CTX_set_ex_data(context_, owner_index(), this) != 1) {
        setup_error_ = last_openssl_error();
        SSL_CTX_free(context_);
        context_ = nullptr;
        return;
    }
    if (!address) {
        server_name_ = host;
    }
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, &tls_context::on_verify);
    SSL_CTX_set_info_callback(context_, &tls_context::on_info);
}

tls_context::~tls_context() {
    if (context_ != nullptr) {
        // An OpenSSL connection can hold the context beyond this object; with the pointer cleared,
        // its callbacks find no owner and do nothing.
        SSL_CTX_set_ex_data(context_, owner_index(), nullptr);
        SSL_CTX_free(context_);
    }
}

tls_context* tls_context::owner_of(const ssl_st* connection) {
    return connection == nullptr
               ? nullptr
               : static_cast<tls_context*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), owner_index()));
}

int tls_context::on_verify(int preverified, x509_store_ctx_st* store) {
    // Only the first refusal since the last clear is kept. Returning 0 fails the handshake.
    if (preverified == 1) {
        return 1;
    }
    const auto* connection =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (tls_context* owner = owner_of(connection); owner != nullptr && owner->refusal_.empty()) {
        owner->refusal_ = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    }
    return 0;
}

void tls_context::on_info(const ssl_st* connection, int where, int) {
    // Only the start of a handshake matters. For an address, server_name_ is empty and null clears
    // the SNI name.
    if ((where & SSL_CB_HANDSHAKE_START) == 0) {
        return;
    }
    tls_context* owner = owner_of(connection);
    if (owner == nullptr) {
        return;
    }
    // The library names the numeric address it connects to; the broker is asked for the
    // certificate of the host name instead, before the first message is built.
    auto* mutable_connection = const_cast<SSL*>(connection);
    char* name = owner->server_name_.empty() ? nullptr : owner->server_name_.data();
    SSL_set_tlsext_host_name(mutable_connection, name);
}

}  // namespace morvex::gateway::mqtt
