#pragma once

// A real mosquitto broker for the tests, on free loopback ports of the test's own network
// namespace (on 127.0.0.1, or on ::1 only), and a mosquitto_sub that watches what reaches it.
//
// The broker gets a configuration, a password file (mosquitto_passwd) and a test certificate
// authority with three server certificates (openssl), all made in a temporary directory when it
// is constructed. Point OpenSSL at ca_file() through SSL_CERT_FILE to make the test CA trusted.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvex/testing/temp_directory.hpp"

namespace morvex::testing {

class mosquitto_broker {
public:
    static constexpr const char* username = "morvex";
    static constexpr const char* password = "broker-secret-1";
    // The host name the good TLS certificate is made for (its other name is 127.0.0.1).
    static constexpr const char* tls_host = "localhost";

    // Makes the files, starts the broker with every listener on the loopback address (127.0.0.1
    // or ::1) and waits until each accepts connections; throws std::runtime_error when it cannot.
    explicit mosquitto_broker(std::string address = "127.0.0.1");
    // Kills the broker.
    ~mosquitto_broker();
    mosquitto_broker(const mosquitto_broker&) = delete;
    mosquitto_broker& operator=(const mosquitto_broker&) = delete;

    // Anonymous clients welcome.
    std::uint16_t plain_port() const { return plain_port_; }
    // Only username/password.
    std::uint16_t password_port() const { return password_port_; }
    // TLS with a certificate for tls_host and 127.0.0.1, anonymous clients welcome.
    std::uint16_t tls_port() const { return tls_port_; }
    // TLS with a certificate from the same CA for another host name only.
    std::uint16_t wrong_name_tls_port() const { return wrong_name_tls_port_; }
    // TLS with a certificate from the same CA for tls_host and 127.0.0.1 that has expired.
    std::uint16_t expired_tls_port() const { return expired_tls_port_; }
    // The address every listener is bound to.
    const std::string& address() const { return address_; }

    // The test CA's certificate (PEM).
    std::filesystem::path ca_file() const;

    // SIGKILL: the connections drop without a word, as when a broker host dies.
    void kill();
    // Starts it again on the same ports and waits until it accepts connections.
    void restart();
    bool running() const { return pid_ > 0; }

    // The broker's log so far (every kind of line, across restarts), e.g.
    // "New client connected from 127.0.0.1:40000 as ID (p2, c1, k5, u'morvex')."
    std::vector<std::string> log_lines() const;
    // The lines that contain the text.
    std::vector<std::string> log_lines_containing(const std::string& text) const;
    // Polls the log (every 10 ms) until a line contains the text; false after the timeout.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void make_files();
    void write_config();
    void launch();
    void wait_until_listening();

    std::vector<std::uint16_t> ports() const;

    temp_directory directory_;
    std::string address_;
    std::uint16_t plain_port_{0};
    std::uint16_t password_port_{0};
    std::uint16_t tls_port_{0};
    std::uint16_t wrong_name_tls_port_{0};
    std::uint16_t expired_tls_port_{0};
    int pid_{-1};
};

// One message as mosquitto_sub printed it.
struct mqtt_observed_message {
    std::string topic;
    std::string payload;
    bool retained = false;
    int qos = 0;
};

// A mosquitto_sub process subscribed to topic filters of a broker, printing every message with
// its retain flag, QoS and payload (as hex, so any bytes survive).
class mosquitto_subscriber {
public:
    struct options {
        std::uint16_t port = 0;
        std::vector<std::string> filters{"#"};
        int qos = 0;
        std::string username{};  // empty: anonymous
        std::string password{};
    };

    // Starts mosquitto_sub and returns once its subscription is in place (seen in the broker's
    // log); throws std::runtime_error when it is not within a few seconds.
    mosquitto_subscriber(const mosquitto_broker& broker, options settings);
    ~mosquitto_subscriber();
    mosquitto_subscriber(const mosquitto_subscriber&) = delete;
    mosquitto_subscriber& operator=(const mosquitto_subscriber&) = delete;

    // Every message received so far, in arrival order (reads what has arrived, without waiting).
    const std::vector<mqtt_observed_message>& messages();
    // The messages on one topic.
    std::vector<mqtt_observed_message> messages_on(const std::string& topic);
    // Polls (every 10 ms) until the predicate holds for the messages so far; false after the
    // timeout.
    bool wait_until(const std::function<bool(const std::vector<mqtt_observed_message>&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Polls until at least count messages arrived on the topic.
    bool wait_for_topic(const std::string& topic, std::size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void clear();

private:
    void pump();

    int pid_{-1};
    int from_child_{-1};
    std::string partial_;
    std::vector<mqtt_observed_message> messages_;
};

// Sets SSL_CERT_FILE to a file for the life of the object (and restores what was there).
class ssl_cert_file_override {
public:
    explicit ssl_cert_file_override(const std::filesystem::path& file);
    ~ssl_cert_file_override();
    ssl_cert_file_override(const ssl_cert_file_override&) = delete;
    ssl_cert_file_override& operator=(const ssl_cert_file_override&) = delete;

private:
    bool had_value_{false};
    std::string previous_;
};

}  // namespace morvex::testing
