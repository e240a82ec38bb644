/*
 * Runs a private mosquitto broker and mosquitto_sub observers for tests. The broker constructor
 * makes a test CA and a password file, plus three server certificates: one for tls_host, one for a
 * wrong name and one already expired. It picks five distinct free ports on the given loopback
 * address and writes a configuration with one listener per port. It then starts the broker and
 * waits until every port accepts connections. A subscriber starts mosquitto_sub with a fixed
 * output format, waits for the broker to log its SUBACK, and parses the child's output whenever
 * messages are asked for. ssl_cert_file_override sets SSL_CERT_FILE for a scope.
 */
#include "morvex/testing/mosquitto_broker.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "morvex/common/string/strings.hpp"
#include "morvex/testing/child_process.hpp"
#include "morvex/testing/files.hpp"

namespace morvex::testing {
namespace {

using namespace std::chrono_literals;

// Interval shared by every polling wait in this file.
constexpr auto poll_step = 10ms;
constexpr auto ready_timeout = 10s;

// Runs a program to its end with its output thrown away; throws when it fails.
void run_program(const std::vector<std::string>& words) {
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = spawn_program(words, null_fd, null_fd, null_fd);
    close(null_fd);
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 passes; death by a signal also throws.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("mosquitto broker: '" + words[0] + "' failed");
    }
}

// The loopback address (127.0.0.1 or ::1) with a port, for bind and connect.
struct socket_address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

socket_address loopback(const std::string& address, std::uint16_t port) {
    socket_address result;
    // A colon marks an IPv6 literal such as "::1"; any other text is parsed as IPv4.
    if (address.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(result.storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
        result.length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(result.storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &v4.sin_addr);
        result.length = sizeof v4;
    }
    return result;
}

// A port on the address that nothing listens on at the moment.
std::uint16_t free_port(const std::string& address) {
    // Binding port 0 lets the kernel choose, and getsockname reads back the port it picked.
    auto bound = loopback(address, 0);
    const int fd = socket(bound.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&bound.storage), bound.length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("mosquitto broker: no free port on " + address);
    }
    close(fd);
    const auto& storage = bound.storage;
    return ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(storage).sin6_port
                                               : reinterpret_cast<const sockaddr_in&>(storage).sin_port);
}

bool accepts_connections(const std::string& address, std::uint16_t port) {
    auto target = loopback(address, port);
    const int fd = socket(target.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A successful TCP connect is taken as the listener being up.
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&target.storage), target.length) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

std::string current_user_name() {
    const passwd* entry = getpwuid(geteuid());
    // Falls back to "root" when the effective uid has no passwd entry.
    return entry != nullptr ? entry->pw_name : "root";
}

void stop_child(int& pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGKILL);
    // Reaping after SIGKILL leaves no zombie, and pid becomes -1, so a second call returns at
    // once.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

// A certificate signed by the test CA for the names in subject_alt_name.
// A days of -1 makes one that expired a day before it was made.
void make_server_certificate(const std::filesystem::path& dir, const std::string& stem, const std::string& common_name,
                             const std::string& subject_alt_name, const std::string& days = "2") {
    const std::string key = (dir / (stem + ".key")).string();
    const std::string request = (dir / (stem + ".csr")).string();
    const std::string extensions = (dir / (stem + ".ext")).string();
    // The extensions file carries the subjectAltName and serverAuth usage into the signed
    // certificate.
    write_text(extensions, "subjectAltName=" + subject_alt_name + "\nextendedKeyUsage=serverAuth\n");
    // A new P-256 key without a passphrase (-nodes) and a signing request for the common name.
    run_program({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", key, "-out", request, "-subj", "/CN=" + common_name});
    // Signed with ca.crt and ca.key; -CAcreateserial writes the serial file when there is none.
    run_program({"openssl", "x509", "-req", "-in", request, "-CA", (dir / "ca.crt").string(), "-CAkey",
                 (dir / "ca.key").string(), "-CAcreateserial", "-days", days, "-extfile", extensions, "-out",
                 (dir / (stem + ".crt")).string()});
}

std::string from_hex(const std::string& text) {
    std::string bytes;
    // Two digits make one byte, and it stops at the first non-hex pair or a leftover single digit.
    // For example, "4869" gives "Hi".
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = common::hex_digit_value(text[i]);
        const int low = common::hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// "<retain> <qos> <hex payload> <topic>": the topic last, as it may hold blanks.
bool parse_observed(const std::string& line, mqtt_observed_message& out) {
    const auto first = line.find(' ');
    // If any of the three blanks is missing, npos carries through and the line is rejected.
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    const auto third = second == std::string::npos ? second : line.find(' ', second + 1);
    if (third == std::string::npos) {
        return false;
    }
    // For example, "1 2 6869 a/b c" gives retained true, qos 2, payload "hi" and topic "a/b c".
    out.retained = line.substr(0, first) == "1";
    out.qos = std::atoi(line.substr(first + 1, second - first - 1).c_str());
    out.payload = from_hex(line.substr(second + 1, third - second - 1));
    out.topic = line.substr(third + 1);
    return true;
}

// Numbers the subscribers, so client ids within one process differ.
std::atomic<int> subscriber_serial{0};

}  // namespace

mosquitto_broker::mosquitto_broker(std::string address) : address_(std::move(address)) {
    make_files();
    std::vector<std::uint16_t> taken;
    for (auto* port : {&plain_port_, &password_port_, &tls_port_, &wrong_name_tls_port_, &expired_tls_port_}) {
        // Probe sockets are closed at once and can hand back a port already chosen, so a port is
        // drawn again until it differs from the earlier ones.
        do {
            *port = free_port(address_);
        } while (std::find(taken.begin(), taken.end(), *port) != taken.end());
        taken.push_back(*port);
    }
    write_config();
    launch();
}

std::vector<std::uint16_t> mosquitto_broker::ports() const {
    return {plain_port_, password_port_, tls_port_, wrong_name_tls_port_, expired_tls_port_};
}

mosquitto_broker::~mosquitto_broker() { stop_child(pid_); }

std::filesystem::path mosquitto_broker::ca_file() const { return directory_ / "ca.crt"; }

void mosquitto_broker::make_files() {
    const auto& dir = directory_.path();
    run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", (dir / "ca.key").string(), "-out", (dir / "ca.crt").string(), "-days", "2", "-subj",
                 "/CN=morvex test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
    make_server_certificate(dir, "server", tls_host, std::string("DNS:") + tls_host + ",IP:127.0.0.1");
    make_server_certificate(dir, "wrong", "wrong-host.invalid", "DNS:wrong-host.invalid");
    make_server_certificate(dir, "expired", tls_host, std::string("DNS:") + tls_host + ",IP:127.0.0.1", "-1");
    // -c creates the password file, and -b takes the password from the command line.
    run_program({"mosquitto_passwd", "-b", "-c", (dir / "passwd").string(), username, password});
}

void mosquitto_broker::write_config() {
    const auto& dir = directory_.path();
    const auto tls_lines = [&dir](const std::string& stem) {
        return "cafile " + (dir / "ca.crt").string() + "\ncertfile " + (dir / (stem + ".crt")).string() +
               "\nkeyfile " + (dir / (stem + ".key")).string() + "\n";
    };
    // per_listener_settings keeps each listener's anonymous and password settings its own, and
    // with persistence off a restart keeps no stored state.
    std::string config = "per_listener_settings true\npersistence false\n";
    config += "user " + current_user_name() + "\n";
    // log_type all includes the SUBACK lines that a subscriber's constructor waits for.
    config += "log_dest file " + (dir / "broker.log").string() + "\nlog_type all\nconnection_messages true\n";
    const auto listener = [this](std::uint16_t port) {
        return "\nlistener " + std::to_string(port) + " " + address_ + "\n";
    };
    config += listener(plain_port_) + "allow_anonymous true\n";
    // Only this listener demands the username and password from the passwd file.
    config += listener(password_port_) + "allow_anonymous false\npassword_file " + (dir / "passwd").string() + "\n";
    config += listener(tls_port_) + "allow_anonymous true\n" + tls_lines("server");
    config += listener(wrong_name_tls_port_) + "allow_anonymous true\n" + tls_lines("wrong");
    config += listener(expired_tls_port_) + "allow_anonymous true\n" + tls_lines("expired");
    write_text(dir / "mosquitto.conf", config);
}

void mosquitto_broker::launch() {
    const std::string config = (directory_ / "mosquitto.conf").string();
    const std::string error_path = (directory_ / "broker.stderr").string();
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Its own complaints (such as running as root) go beside its log.
    const int error_fd = open(error_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = spawn_program({"mosquitto", "-c", config}, null_fd, null_fd, error_fd);
    close(null_fd);
    if (error_fd >= 0) {
        close(error_fd);
    }
    wait_until_listening();
}

void mosquitto_broker::wait_until_listening() {
    const auto deadline = std::chrono::steady_clock::now() + ready_timeout;
    // All five ports share one ten-second deadline, not ten seconds each.
    for (const std::uint16_t port : ports()) {
        while (!accepts_connections(address_, port)) {
            // A child that already exited is reaped, and both its log and its stderr are added to
            // the error.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("mosquitto broker: exited at start; log:\n" +
                                         read_text(directory_ / "broker.log") +
                                         read_text(directory_ / "broker.stderr"));
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("mosquitto broker: port " + std::to_string(port) + " does not listen");
            }
            std::this_thread::sleep_for(poll_step);
        }
    }
}

void mosquitto_broker::kill() { stop_child(pid_); }

void mosquitto_broker::restart() {
    stop_child(pid_);
    // Restarts on the same ports and configuration file, and launch waits again for every port.
    launch();
}

// Each call reads the whole log file again.
std::vector<std::string> mosquitto_broker::log_lines() const { return read_lines(directory_ / "broker.log"); }

std::vector<std::string> mosquitto_broker::log_lines_containing(const std::string& text) const {
    std::vector<std::string> found;
    for (auto& line : log_lines()) {
        if (line.find(text) != std::string::npos) {
            found.push_back(std::move(line));
        }
    }
    return found;
}

bool mosquitto_broker::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (log_lines_containing(text).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_step);
    }
    return true;
}

mosquitto_subscriber::mosquitto_subscriber(const mosquitto_broker& broker, options settings) {
    // The pid and serial make client ids differ across concurrent test processes and subscribers,
    // and the SUBACK wait matches this id.
    const std::string id = "morvex-observer-" + std::to_string(getpid()) + "-" + std::to_string(++subscriber_serial);
    std::vector<std::string> words{"mosquitto_sub", "-h",  broker.address(), "-p", std::to_string(settings.port),
                                   "-i",            id,    "-q",        std::to_string(settings.qos),
                                   "-F",            "%r %q %x %t"};
    if (!settings.username.empty()) {
        words.insert(words.end(), {"-u", settings.username, "-P", settings.password});
    }
    for (const auto& filter : settings.filters) {
        words.insert(words.end(), {"-t", filter});
    }
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("mosquitto subscriber: pipe failed");
    }
    pid_ = spawn_program(words, -1, out_pipe[1]);
    close(out_pipe[1]);
    from_child_ = out_pipe[0];
    fcntl(from_child_, F_SETFL, fcntl(from_child_, F_GETFL) | O_NONBLOCK);
    // The subscription counts as ready only once the broker has logged its SUBACK, so messages
    // published after the constructor returns reach this subscriber.
    if (!broker.wait_for_log("Sending SUBACK to " + id, ready_timeout)) {
        stop_child(pid_);
        throw std::runtime_error("mosquitto subscriber: no subscription in the broker's log");
    }
}

mosquitto_subscriber::~mosquitto_subscriber() {
    stop_child(pid_);
    if (from_child_ >= 0) {
        close(from_child_);
    }
}

void mosquitto_subscriber::pump() {
    char buffer[65536];
    // Drains all that is available. On the non-blocking pipe, read returns -1 when nothing is
    // waiting and 0 once the child has closed its output.
    for (;;) {
        const ssize_t count = read(from_child_, buffer, sizeof buffer);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        partial_.append(buffer, static_cast<std::size_t>(count));
    }
    std::size_t line_end = 0;
    // Unparsable lines are dropped, and a trailing partial line stays for the next pump.
    while ((line_end = partial_.find('\n')) != std::string::npos) {
        mqtt_observed_message message;
        if (parse_observed(partial_.substr(0, line_end), message)) {
            messages_.push_back(std::move(message));
        }
        partial_.erase(0, line_end + 1);
    }
}

const std::vector<mqtt_observed_message>& mosquitto_subscriber::messages() {
    // Takes in any waiting output first; the returned reference is to messages_, which later calls
    // can grow or clear.
    pump();
    return messages_;
}

std::vector<mqtt_observed_message> mosquitto_subscriber::messages_on(const std::string& topic) {
    std::vector<mqtt_observed_message> found;
    for (const auto& message : messages()) {
        if (message.topic == topic) {
            found.push_back(message);
        }
    }
    return found;
}

bool mosquitto_subscriber::wait_until(const std::function<bool(const std::vector<mqtt_observed_message>&)>& done,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(messages())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd watch{from_child_, POLLIN, 0};
        // Waits up to one poll step for output. A closed pipe makes poll return at once without
        // POLLIN, so the sleep keeps the loop from spinning.
        if (poll(&watch, 1, static_cast<int>(poll_step.count())) > 0 && (watch.revents & POLLIN) == 0) {
            std::this_thread::sleep_for(poll_step);  // the subscriber has gone: nothing more comes
        }
    }
    return true;
}

bool mosquitto_subscriber::wait_for_topic(const std::string& topic, std::size_t count,
                                          std::chrono::milliseconds timeout) {
    return wait_until(
        [&topic, count](const std::vector<mqtt_observed_message>& all) {
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&topic](const auto& message) {
                       return message.topic == topic;
                   })) >= count;
        },
        timeout);
}

void mosquitto_subscriber::clear() {
    // Pumps first, so output that arrived before the clear is discarded too.
    pump();
    messages_.clear();
}

ssl_cert_file_override::ssl_cert_file_override(const std::filesystem::path& file) {
    // Records whether the variable was set, so the destructor can unset it instead of leaving it
    // set to the test file.
    if (const char* value = std::getenv("SSL_CERT_FILE")) {
        had_value_ = true;
        previous_ = value;
    }
    setenv("SSL_CERT_FILE", file.c_str(), 1);
}

ssl_cert_file_override::~ssl_cert_file_override() {
    if (had_value_) {
        setenv("SSL_CERT_FILE", previous_.c_str(), 1);
    } else {
        unsetenv("SSL_CERT_FILE");
    }
}

}  // namespace morvex::testing
