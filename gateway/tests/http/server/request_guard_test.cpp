// The Host and Origin guard: which names count as this host, and which header sets are refused.

#include "http/server/request_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/server/refusal_log.hpp"

namespace {

using namespace morvex::gateway::http::server;

TEST(request_guard, only_the_exact_local_names_with_an_optional_port_are_local) {
    const std::vector<std::pair<std::string, bool>> hosts = {
        {"localhost", true},
        {"LOCALHOST:11395", true},
        {"127.0.0.1:8080", true},
        {"127.0.0.1:80", true},
        {"[::1]", true},
        {"[::1]:11395", true},
        {"127.0.0.2", false},
        {"localhost:", false},
        {"localhost:80x", false},
        {"localhost:123456", false},
        {"localhost:80:80", false},
        {"[::1", false},
        {"", false},
        // Loose forms that a lenient reading would take for this host.
        {"[::1]x80", false},
        {"[::1]80", false},
        {"[::1]]", false},
        {"[::1]:", false},
        {"[::1].evil.example", false},
        {"[::1]@evil.example", false},
        {"localhost.", false},
        {"localhost.:80", false},
        {"127.0.0.1.", false},
        {"127.0.0.1.evil", false},
        {"127.0.0.1.nip.io", false},
        {"localhost.evil.example", false},
        {"localhost :80", false},
        {"evil.example#localhost", false},
        {"[0:0:0:0:0:0:0:1]", false},
    };
    // The host is streamed into the failure message so a failing row names itself.
    for (const auto& [host, local] : hosts) {
        EXPECT_EQ(is_local_host(host), local) << host;
    }
    // An Origin is local only with an http or https scheme in any case and a host that passes the
    // same rule, followed by nothing but an optional bare slash; ws, a path, user info, null and
    // file are refused.
    const std::vector<std::pair<std::string, bool>> origins = {
        {"http://localhost", true},
        {"https://[::1]:3000", true},
        {"HTTP://127.0.0.1:8080/", true},
        {"ws://localhost", false},
        {"http://localhost/path", false},
        {"http://localhost@evil.example", false},
        {"http://localhost.", false},
        {"http://[::1]x80", false},
        {"http://127.0.0.1.evil", false},
        {"null", false},
        {"file://", false},
    };
    for (const auto& [origin, local] : origins) {
        EXPECT_EQ(is_local_origin(origin), local) << origin;
    }
}

// Each row builds a request by hand and checks the status, reason and value that check_request
// reports. A missing Host is refused only for minor version 1. Two Hosts are refused in any
// version, with their values joined by a comma and a space. A repeated Host is reported before a
// foreign Origin, even when the Origin comes first.
TEST(request_guard, refuses_a_missing_or_repeated_host_and_every_foreign_or_repeated_origin) {
    struct guard_case {
        std::string name;
        int minor;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;  // 0: served
        guard_reason reason;
        std::string value;
    };
    using enum guard_reason;
    const std::vector<guard_case> cases = {
        {"one local Host", 1, {{"host", "localhost"}}, 0, {}, ""},
        {"HTTP/1.0 without Host", 0, {}, 0, {}, ""},
        {"HTTP/1.1 without Host", 1, {}, 400, missing_host, ""},
        {"HTTP/1.1 with only an Origin", 1, {{"origin", "http://localhost"}}, 400, missing_host, ""},
        {"a local Host then a foreign one", 1, {{"host", "localhost"}, {"host", "evil.example"}}, 400, repeated_host,
         "localhost, evil.example"},
        {"the same local Host twice", 1, {{"host", "localhost"}, {"host", "localhost"}}, 400, repeated_host,
         "localhost, localhost"},
        {"two Hosts in HTTP/1.0", 0, {{"host", "evil.example"}, {"host", "localhost"}}, 400, repeated_host,
         "evil.example, localhost"},
        {"a foreign Host", 1, {{"host", "evil.example"}}, 403, foreign_host, "evil.example"},
        {"a loose Host", 1, {{"host", "[::1]x80"}}, 403, foreign_host, "[::1]x80"},
        {"a local page", 1, {{"host", "localhost"}, {"origin", "http://localhost:3000"}}, 0, {}, ""},
        {"a foreign page", 1, {{"host", "localhost"}, {"origin", "http://evil.example"}}, 403, foreign_origin,
         "http://evil.example"},
        {"a local Origin then a foreign one", 1,
         {{"host", "localhost"}, {"origin", "http://localhost"}, {"origin", "http://evil.example"}}, 403, repeated_origin,
         "http://localhost, http://evil.example"},
        {"two local Origins", 1, {{"host", "localhost"}, {"origin", "http://localhost"}, {"origin", "http://[::1]"}},
         403, repeated_origin, "http://localhost, http://[::1]"},
        {"a repeated Host is told before a foreign Origin", 1,
         {{"host", "localhost"}, {"origin", "http://evil.example"}, {"host", "localhost"}}, 400, repeated_host,
         "localhost, localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        request req;
        req.http_minor = c.minor;
        req.headers = c.headers;
        const auto refusal = check_request(req);
        if (c.status == 0) {
            // The message is built only when the expectation fails, that is when a refusal exists,
            // so refusal is dereferenced only when it holds a value.
            EXPECT_FALSE(refusal.has_value()) << describe(refusal->reason);
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->status, c.status);
        EXPECT_EQ(refusal->reason, c.reason);
        EXPECT_EQ(refusal->value, c.value);
    }
}

TEST(refusal_log_limiter, admits_one_line_a_second_for_each_reason_and_counts_the_rest) {
    refusal_log_limiter limiter;
    // A fixed start makes every instant exact and independent of the real clock; at(n) is n
    // milliseconds after it.
    const refusal_log_limiter::clock::time_point start{std::chrono::hours(1)};
    const auto at = [&](int milliseconds) { return start + std::chrono::milliseconds(milliseconds); };
    // Starting from 99 shows that an admitted line overwrites the count rather than leaving it
    // alone.
    std::uint64_t suppressed = 99;
    EXPECT_TRUE(limiter.admit(guard_reason::foreign_host, at(0), suppressed));
    EXPECT_EQ(suppressed, 0u);
    // Within the second after the line admitted at 0, foreign_host is refused at 10 and at 999,
    // which counts two suppressed lines.
    EXPECT_FALSE(limiter.admit(guard_reason::foreign_host, at(10), suppressed));
    EXPECT_FALSE(limiter.admit(guard_reason::foreign_host, at(999), suppressed));
    // Another reason has a second of its own.
    EXPECT_TRUE(limiter.admit(guard_reason::foreign_origin, at(500), suppressed));
    EXPECT_EQ(suppressed, 0u);
    // At exactly 1000 a full second has passed, so the line is admitted and reports the two
    // refusals since the last one.
    EXPECT_TRUE(limiter.admit(guard_reason::foreign_host, at(1000), suppressed));
    EXPECT_EQ(suppressed, 2u);
    // foreign_origin was admitted at 500, so 1499 is still inside its second and 1500 opens the
    // next one, reporting one suppressed line.
    EXPECT_FALSE(limiter.admit(guard_reason::foreign_origin, at(1499), suppressed));
    EXPECT_TRUE(limiter.admit(guard_reason::foreign_origin, at(1500), suppressed));
    EXPECT_EQ(suppressed, 1u);
    // No foreign_host refusal came after 1000, so this line reports zero.
    EXPECT_TRUE(limiter.admit(guard_reason::foreign_host, at(5000), suppressed));
    EXPECT_EQ(suppressed, 0u);
}

}  // namespace
