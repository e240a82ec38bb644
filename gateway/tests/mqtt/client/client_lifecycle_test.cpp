// What a broker client accepts at init, what it refuses and says, and how it behaves before it
// is connected.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mqtt/client/client_fixture.hpp"

namespace morvex::gateway::mqtt {
namespace {

using namespace std::chrono_literals;
using testing::client_settings;
using testing::make_initialized_client;
using testing::running_loop;
using testing::timed_log;
using testing::wait_until;

// Settings that pass every check at init: the fixture's default host and delays, with the name "c"
// and port 1883. Each refusal case changes a single field of these, so the refusal test can expect
// exactly one warning.
client_settings valid_settings() {
    client_settings settings;
    settings.name = "c";
    settings.port = 1883;
    return settings;
}

// A way init must refuse. The label becomes the gtest case name, change edits valid settings, and
// message is the whole warning text expected after the "[warning] " prefix.
struct refusal_case {
    const char* label;
    std::function<void(client_settings&)> change;
    std::string message;
};

// A 64-byte password, shared by the refusal case and the accepting test. Because the tests search
// the log for it, its absence shows the password is printed as "****" and never in clear.
const std::string secret = "sixty-four-bytes-of-secret-0123456789012345678901234567890123456";

// Each limit probed here is one past a value that ClientInit.AcceptsTheLongestValuesThatFit
// accepts: host 256 bytes against 255, username and password 64 against 63, port 65536 against
// 65535, keep-alive 65536 s against 65535 s, and max delay 4294967296 ms against 4294967295 ms.
// The first four messages carry no "client name(c)" prefix, and the whole-line comparison checks
// that too.
const std::vector<refusal_case> refusal_cases = {
    {"empty name", [](auto& s) { s.name = ""; }, "name cannot be empty"},
    {"empty host", [](auto& s) { s.host = ""; }, "host cannot be empty"},
    {"port 0", [](auto& s) { s.port = 0; }, "invalid port: 0"},
    {"port beyond 16 bits", [](auto& s) { s.port = 65536; }, "invalid port: 65536"},
    {"host of 256 bytes", [](auto& s) { s.host = std::string(256, 'h'); },
     "client name(c) host(" + std::string(256, 'h') + ") is too long with length(256): maximum length(256)"},
    {"user name of 64 bytes", [](auto& s) { s.username = std::string(64, 'u'); },
     "client name(c) username(" + std::string(64, 'u') + ") is too long with length(64): maximum length(64)"},
    {"password of 64 bytes", [](auto& s) { s.password = secret; },
     "client name(c) password(****) is too long with length(64): maximum length(64)"},
    {"negative keep-alive", [](auto& s) { s.keep_alive = -1s; }, "client name(c) keep-alive(-1s) cannot be negative"},
    {"keep-alive beyond 16 bits", [](auto& s) { s.keep_alive = 65536s; },
     "client name(c) keep-alive(65536s) is too long: maximum(65535s)"},
    {"negative minimum delay", [](auto& s) { s.reconnect_min_delay = -1ms; },
     "client name(c) reconnect min_delay(-1ms) is out of range: 0 to 4294967295ms"},
    {"maximum delay beyond 32 bits", [](auto& s) { s.reconnect_max_delay = 4294967296ms; },
     "client name(c) reconnect max_delay(4294967296ms) is out of range: 0 to 4294967295ms"},
    {"protocol level 6", [](auto& s) { s.version = static_cast<mqtt::version>(6); },
     "client name(c) MQTT protocol version(6) is invalid, must be 3, 4 or 5"},
};

// gtest names a case by its label instead of dumping its bytes.
void PrintTo(const refusal_case& value, std::ostream* out) { *out << value.label; }

// Runs once per refusal case. The client is built by hand rather than through
// make_initialized_client, so the test can call init itself and check its false result.
class ClientInitRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(ClientInitRefusal, RefusesWithItsMessageAndStaysUnusable) {
    timed_log log;
    running_loop loop;
    auto settings = valid_settings();
    GetParam().change(settings);
    // The constructor takes the fields init has not yet checked; the refusal is expected only from
    // init below.
    auto refused = std::make_shared<client>(settings.name, settings.host, settings.port, settings.ssl,
                                            settings.username, settings.password);
    // The arguments follow the order of client_settings: loop, version, clean session, keep-alive,
    // reconnect flag, min and max delay, then three empty callbacks.
    EXPECT_FALSE(refused->init(loop.loop, settings.version, true, settings.keep_alive, true,
                               settings.reconnect_min_delay, settings.reconnect_max_delay, {}, {}, {}));
    // Only warning lines are counted, so debug or info lines that init may write don't change the
    // count.
    const auto warnings = log.lines_containing("[warning]");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "[warning] " + GetParam().message);
    // A refused client stays uninitialised, so start also fails instead of running with bad
    // settings.
    EXPECT_FALSE(refused->initialized());
    EXPECT_FALSE(refused->start());
    // Checked in every case, including the password case, where the secret is the very value being
    // refused.
    EXPECT_FALSE(log.contains(secret));
}

// The name generator turns each label into a legal test name by replacing every byte that isn't a
// letter or digit with '_'; for example, "port beyond 16 bits" becomes "port_beyond_16_bits".
INSTANTIATE_TEST_SUITE_P(Cases, ClientInitRefusal, ::testing::ValuesIn(refusal_cases),
                         [](const ::testing::TestParamInfo<refusal_case>& info) {
                             std::string name;
                             for (const char* c = info.param.label; *c != '\0'; ++c) {
                                 // The cast to unsigned char keeps isalnum defined for bytes above
                                 // 127, which would be negative as plain char.
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_');
                             }
                             return name;
                         });

// Every value is the largest that init accepts, one below its refusal case: host 255, username 63,
// password the first 63 bytes of the secret, port 65535, keep-alive 65535 s, and max delay
// 4294967295 ms. The min delay is 0 ms, the lowest accepted.
TEST(ClientInit, AcceptsTheLongestValuesThatFit) {
    timed_log log;
    running_loop loop;
    auto settings = valid_settings();
    settings.host = std::string(255, 'h');
    settings.username = std::string(63, 'u');
    settings.password = secret.substr(0, 63);
    settings.port = 65535;
    settings.keep_alive = 65535s;
    settings.reconnect_min_delay = 0ms;
    settings.reconnect_max_delay = 4294967295ms;
    auto accepted = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->initialized());
    // The username is logged in full and the password only as "****".
    EXPECT_TRUE(log.contains("client name(c) using username(" + settings.username + ") and password(****)"));
    EXPECT_FALSE(log.contains(settings.password));
    // The success line names the full 255-byte host and the port.
    EXPECT_TRUE(log.contains("MQTT client name(c) initialized for " + settings.host + ":65535"));
}

// No running_loop is needed, since init must refuse a null loop before it uses one.
TEST(ClientInit, RefusesANullLoop) {
    timed_log log;
    auto refused = std::make_shared<client>("c", "127.0.0.1", 1883, false, "", "");
    EXPECT_FALSE(refused->init(nullptr, mqtt::version::v3_1_1, true, 5s, true, 1ms, 2ms, {}, {}, {}));
    EXPECT_TRUE(log.contains("event loop cannot be null"));
}

// given is the keep-alive in seconds passed to init, used is the value the client must report, and
// raised tells whether the "raised to 5s" line is expected.
struct keep_alive_case {
    long given;
    long used;
    bool raised;
};

class ClientKeepAlive : public ::testing::TestWithParam<keep_alive_case> {};

// The library refuses 1 to 4 s; such values are raised, never left to fail every connect. 0 is no
// keep-alive, which it accepts.
TEST_P(ClientKeepAlive, ShortValuesAreRaisedToTheLibraryLeast) {
    timed_log log;
    running_loop loop;
    auto settings = valid_settings();
    settings.keep_alive = std::chrono::seconds(GetParam().given);
    auto made = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(made);
    // The accessor and to_json both report the value actually used, not the one given.
    EXPECT_EQ(made->keep_alive().count(), GetParam().used);
    EXPECT_EQ(made->to_json()["keep_alive"], GetParam().used);
    // The log line names the value as given; for example, given 4 logs "keep-alive(4s) raised to
    // 5s". For 0, 5 and 60 no such line may appear.
    EXPECT_EQ(log.contains("keep-alive(" + std::to_string(GetParam().given) + "s) raised to 5s"), GetParam().raised);
}

// 1 and 4 are the ends of the refused range and become 5. 0 stays 0, and 5 and 60 are used as they
// are.
INSTANTIATE_TEST_SUITE_P(Cases, ClientKeepAlive,
                         ::testing::Values(keep_alive_case{0, 0, false}, keep_alive_case{1, 5, true},
                                           keep_alive_case{4, 5, true}, keep_alive_case{5, 5, false},
                                           keep_alive_case{60, 60, false}));

// The second init changes every setting: version 3.1, clean session off, 30 s keep-alive and
// reconnect off. The checks show that none of these took effect.
TEST(ClientInit, ASecondInitIsRefusedAndTheFirstSettingsStay) {
    timed_log log;
    running_loop loop;
    auto settings = valid_settings();
    settings.version = mqtt::version::v5;
    auto made = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(made);
    // The client id is made at the first init, so it must not change at the second one.
    const auto id = made->client_id();
    EXPECT_FALSE(made->init(loop.loop, mqtt::version::v3_1, false, 30s, false, 1ms, 2ms, {}, {}, {}));
    EXPECT_TRUE(log.contains("client name(c) already initialized: skipping..."));
    EXPECT_EQ(made->protocol_version(), mqtt::version::v5);
    EXPECT_EQ(made->keep_alive(), 5s);
    EXPECT_TRUE(made->reconnect_enable());
    EXPECT_EQ(made->client_id(), id);
}

TEST(ClientLifecycle, BeforeInitOnlyToJsonAnswers) {
    timed_log log;
    auto fresh = std::make_shared<client>("c", "broker.local", 1883, false, "user", "pw");
    // Before init, to_json answers from the constructor's values plus defaults: clean_session
    // false, keep_alive 1, protocol_version 4, and reconnect delays of 200 and 10000 ms. Keys come
    // out sorted by nlohmann::json's default ordered map.
    EXPECT_EQ(fresh->to_json().dump(),
              R"({"clean_session":false,"host":"broker.local","keep_alive":1,"name":"c","password":"pw","port":1883,)"
              R"("protocol_version":4,"reconnect":{"enable":true,"max_delay":10000,"min_delay":200},"ssl":false,)"
              R"("username":"user"})");
    // No id exists until init makes one.
    EXPECT_TRUE(fresh->client_id().empty());

    fresh->stop();
    EXPECT_TRUE(log.lines().empty());  // a client never started stops without a word
    EXPECT_FALSE(fresh->start());
    EXPECT_FALSE(fresh->publish("t", "x", 0, false));
    EXPECT_FALSE(fresh->subscribe("t", 0));
    // start, publish and subscribe each log "not initialized", three lines in all; the earlier
    // stop added none.
    EXPECT_EQ(log.count("client name(c) not initialized"), 3u);
}

// A listener that takes TCP connections and never says a word: a broker that does not answer.
class silent_listener {
public:
    // The listener binds port 0 on loopback, because sin_port stays zero from
    // value-initialisation. The kernel then picks a free port, which getsockname reads back.
    silent_listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Non-blocking, so accept_all returns once the queue is empty instead of waiting for
        // another connection.
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    // Accepted sockets stay open until the listener is destroyed, so the client's TCP connection
    // stays up but gets no answer.
    ~silent_listener() {
        for (const int fd : accepted_) {
            close(fd);
        }
        close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Returns the total accepted over the listener's life, not the number taken in this call.
    std::size_t accept_all() {
        // The loop ends when accept fails, which happens as soon as no connection is pending on
        // the non-blocking socket.
        for (int fd; (fd = accept(fd_, nullptr, nullptr)) >= 0;) {
            accepted_.push_back(fd);
        }
        return accepted_.size();
    }

private:
    int fd_{-1};
    std::uint16_t port_{0};
    std::vector<int> accepted_;
};

TEST(ClientLifecycle, UntilTheBrokerAnswersNothingIsPublishedAndASecondStartDoesNotConnectAgain) {
    silent_listener listener;
    timed_log log;
    running_loop loop;
    auto settings = valid_settings();
    settings.port = listener.port();
    auto waiting = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(waiting->start());
    // One accepted connection means the client has reached the broker over TCP and is now waiting
    // for a CONNACK that never comes.
    ASSERT_TRUE(wait_until([&] { return listener.accept_all() == 1; }));

    // A QoS 1 publish is refused while the broker has not answered, and this is logged only at
    // debug level.
    EXPECT_FALSE(waiting->publish("t", "x", 1, false));
    EXPECT_TRUE(log.contains("[debug] client name(c) not connected"));
    // A second start returns true but only warns; the single "starting" line shows no second
    // connection was begun.
    EXPECT_TRUE(waiting->start());
    EXPECT_TRUE(log.contains("[warning] client name(c) already started: skipping..."));
    EXPECT_EQ(log.count("starting MQTT client name(c)"), 1u);

    waiting->stop();
    EXPECT_FALSE(waiting->started());
    EXPECT_FALSE(waiting->connected());
    // Still one connection after stop, so none was opened between the two starts.
    EXPECT_EQ(listener.accept_all(), 1u);
}

// The library ends an attempt that gets no CONNACK after one keep-alive interval and calls that
// "Unknown error."; the user reads what happened instead, at every protocol level.
TEST(ClientLifecycle, ABrokerThatNeverAnswersTheConnectionRequestIsNamedAsSuch) {
    silent_listener listener;
    timed_log log;
    running_loop loop;
    const std::pair<const char*, mqtt::version> levels[] = {
        {"c3", mqtt::version::v3_1}, {"c4", mqtt::version::v3_1_1}, {"c5", mqtt::version::v5}};
    std::vector<std::shared_ptr<client>> waiting;
    for (const auto& [name, level] : levels) {
        auto settings = valid_settings();
        settings.name = name;
        settings.port = listener.port();
        settings.version = level;
        // The library waits one keep-alive for the CONNACK, so 5 s bounds each attempt here.
        settings.keep_alive = 5s;  // the shortest the library takes
        // Delays of 60 s give each client a single attempt within the wait, and make every
        // expected line end in "60000ms".
        settings.reconnect_min_delay = 60s;
        settings.reconnect_max_delay = 60s;
        waiting.push_back(make_initialized_client(loop.loop, settings));
        ASSERT_TRUE(waiting.back());
        ASSERT_TRUE(waiting.back()->start());
    }
    const std::string where = "127.0.0.1:" + std::to_string(listener.port());
    const auto reason = [&](const char* name) {
        return fmt::format(
            "[warning] MQTT client name({}) cannot connect to {}: no answer to the connection "
            "request within 5s (the keep-alive); next attempt in 60000ms",
            name, where);
    };
    EXPECT_TRUE(wait_until(
        [&] {
            // Accepts connections as they arrive, so the final count can show one per client.
            listener.accept_all();
            return log.contains(reason("c3")) && log.contains(reason("c4")) && log.contains(reason("c5"));
        },
        60s))
        << "c3 " << log.contains(reason("c3")) << " c4 " << log.contains(reason("c4")) << " c5 "
        << log.contains(reason("c5"));
    EXPECT_FALSE(log.contains("Unknown error"));
    // Three connections, one per protocol level, so no client retried during the wait.
    EXPECT_EQ(listener.accept_all(), 3u);
    for (const auto& one : waiting) {
        one->stop();
    }
}

// The far end of a connection that leaves the client waiting on its loop: a port that refuses
// (the reconnect timer runs), a listener whose queue is full, so that the TCP connection stays
// unanswered (the connect timer and the socket waits), or one that takes the connection and never
// says a word (the keep-alive timer and the read wait).
enum class waiting_for { reconnect, tcp_answer, broker_answer };

class waiting_peer {
public:
    // Binds to port 0 on loopback as silent_listener does, and reads the chosen port back before
    // deciding whether to listen at all.
    explicit waiting_peer(waiting_for what) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (what == waiting_for::reconnect) {
            return;  // bound without listening: connections are refused
        }
        // Uses backlog 0 for tcp_answer so that the filler alone fills the queue, and backlog 8
        // for a peer that should take connections.
        listen(fd_, what == waiting_for::tcp_answer ? 0 : 8);
        if (what == waiting_for::tcp_answer) {
            // Fills the queue of one; the client's SYN is dropped then.
            filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The blocking connect completes because the queue still has room for it, and it then
            // fills that room.
            connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~waiting_peer() {
        if (filler_ >= 0) {
            close(filler_);
        }
        close(fd_);
    }
    waiting_peer(const waiting_peer&) = delete;
    waiting_peer& operator=(const waiting_peer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_{-1};
    int filler_{-1};
    std::uint16_t port_{0};
};

// The log line that shows the client is at the wait (none: it is there when start returns).
const char* sign_of(waiting_for what) {
    switch (what) {
        case waiting_for::reconnect:
            // A refused connection logs the 60 s wait set by the test, so this line appears once
            // the reconnect timer is armed.
            return "next attempt in 60000ms";
        case waiting_for::broker_answer:
            // The client logs that its TCP connection is up before it waits for the broker's
            // answer.
            return "TCP connection up to";
        case waiting_for::tcp_answer:
            break;
    }
    return "started MQTT client name(c)";
}

// Whether the owner stops the client after the loop has ended, or just lets go of it.
class ClientAfterItsLoopEnded : public ::testing::TestWithParam<std::tuple<waiting_for, bool>> {};

// The loop ends with the client's waits still pending, so nothing ever completes them: the
// client and the loop are freed all the same once their owners let go, and the client stops.
TEST_P(ClientAfterItsLoopEnded, IsFreedWithTheLoopOnceItsOwnersLetGo) {
    // stop_first comes from Bool(): true stops the client explicitly, false only drops the last
    // reference.
    const auto [what, stop_first] = GetParam();
    waiting_peer peer(what);
    timed_log log;
    // The loop is made by hand rather than with running_loop, because the test must stop and join
    // it midway and then drop its own reference.
    auto loop = std::make_shared<event_loop>();
    ASSERT_TRUE(loop->start());
    auto settings = valid_settings();
    settings.port = peer.port();
    settings.reconnect_min_delay = 60s;
    settings.reconnect_max_delay = 60s;
    auto waiting = make_initialized_client(loop, settings);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(waiting->start());
    ASSERT_TRUE(wait_until([&] { return log.contains(sign_of(what)); }));
    // After the join, the client's pending timer or socket wait can no longer complete or be
    // cancelled by the loop.
    loop->stop();
    loop->join();
    if (stop_first) {
        waiting->stop();
    }
    // The weak pointers observe both objects after the strong ones are reset. Expiry shows that
    // nothing left pending on the dead loop keeps the client or the loop alive.
    const std::weak_ptr<client> watched_client = waiting;
    const std::weak_ptr<event_loop> watched_loop = loop;
    waiting.reset();
    loop.reset();
    EXPECT_TRUE(watched_client.expired());
    EXPECT_TRUE(watched_loop.expired());
    // Expected in both cases; when the test only lets go, releasing the last reference must stop
    // the client.
    EXPECT_TRUE(log.contains("stopped MQTT client name(c)"));
}

// Builds names such as "WaitingForTcpAnswerStoppedFirst". Indexing waits by the enum value relies
// on the array keeping the enum's declaration order.
std::string after_loop_case_name(const ::testing::TestParamInfo<ClientAfterItsLoopEnded::ParamType>& info) {
    static const char* const waits[] = {"Reconnect", "TcpAnswer", "BrokerAnswer"};
    return std::string("WaitingFor") + waits[static_cast<int>(std::get<0>(info.param))] +
           (std::get<1>(info.param) ? "StoppedFirst" : "LetGo");
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientAfterItsLoopEnded,
                         ::testing::Combine(::testing::Values(waiting_for::reconnect, waiting_for::tcp_answer,
                                                              waiting_for::broker_answer),
                                            ::testing::Bool()),
                         after_loop_case_name);

}  // namespace
}  // namespace morvex::gateway::mqtt
