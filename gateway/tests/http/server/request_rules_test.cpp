// How the request reader judges what http_parser leaves to it: methods not spoken here and
// transfer codings, whether the head arrives at once or a byte at a time.

#include "http/server/request_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/server/request_reader.hpp"

namespace {

using namespace morvex::gateway::http::server;

// Shared by both tests below; a head may carry its body after the blank line.
struct head_case {
    std::string name;
    std::string head;
    int status;  // 0: read whole
};

// The reader's verdict on bytes fed in pieces of the given size.
int verdict(const std::string& bytes, std::size_t piece) {
    // Feeds bytes to a fresh reader, advancing by what feed reports as taken, and stops once the
    // reader leaves reading. It returns 0 when complete, the failure status when failed, and -1
    // when all bytes were fed but the request is still unfinished. For example, piece 3 on a
    // 10-byte head feeds 3, 3, 3 and 1 bytes if each piece is taken whole.
    request_reader reader;
    std::size_t offset = 0;
    while (offset < bytes.size() && reader.current() == request_reader::state::reading) {
        const std::size_t size = std::min(piece, bytes.size() - offset);
        const std::size_t taken = reader.feed(bytes.data() + offset, size);
        // A reader that takes nothing while still reading would otherwise keep the loop from
        // advancing.
        if (taken == 0) {
            break;
        }
        offset += taken;
    }
    switch (reader.current()) {
        case request_reader::state::complete:
            return 0;
        case request_reader::state::failed:
            return reader.failure_status();
        case request_reader::state::reading:
            break;
    }
    return -1;
}

// Known methods pass the reader even where no route serves them. A well-formed token naming no
// known method gets 501, while request lines of the wrong shape get 400. Leading empty lines are
// skipped and a bare line feed ends a line before the method is judged. A request line still open
// after 20 KiB gets 431.
TEST(request_rules, methods_not_spoken_here_are_told_from_malformed_request_lines) {
    // The binary row passes its length, 13, because its bytes include zeros at which constructing
    // from the literal alone would stop.
    const std::vector<head_case> cases = {
        {"a known method", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"a known method no route serves", "PROPFIND / HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"an unknown method", "BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"lower case", "get / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"a known method's start", "GETS / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"a known method's prefix", "PU / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"after empty lines", "\r\n\r\nBREW / HTTP/1.1\r\n\r\n", 501},
        {"a bare line feed", "BREW / HTTP/1.0\n\n", 501},
        {"a long unknown method", std::string(200, 'X') + " / HTTP/1.1\r\n\r\n", 501},
        {"no target", "BREW HTTP/1.1\r\n\r\n", 400},
        {"text after the version", "BREW / HTTP/1.1 x\r\n\r\n", 400},
        {"no version", "BREW / HTTP/\r\n\r\n", 400},
        {"a method that is no token", "BR\"W / HTTP/1.1\r\n\r\n", 400},
        {"a method glued to its target", "GET/ HTTP/1.1\r\n\r\n", 400},
        {"no request line", "GARBAGE\r\n\r\n", 400},
        {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 13), 400},
        {"a request line without an end", "BREW /" + std::string(20 * 1024, 'a'), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each head is judged whole and in pieces of 1 and 3 bytes, so a verdict that depended on
        // where the input splits shows up as a mismatch.
        EXPECT_EQ(verdict(c.head, c.head.size()), c.status);
        EXPECT_EQ(verdict(c.head, 1), c.status);
        EXPECT_EQ(verdict(c.head, 3), c.status);
    }
}

// Only a lone chunked, in any letter case, is read. A coding before chunked, on the same line or
// an earlier one, gets 501. Chunked not last, repeated or with a parameter, an empty value,
// another coding alone, or chunked beside Content-Length gets 400.
TEST(request_rules, chunked_alone_and_last_is_the_one_transfer_coding_read) {
    const std::string start = "POST / HTTP/1.1\r\nHost: x\r\n";
    // One chunk of two bytes and then the last chunk, so the accepted rows end complete.
    const std::string body = "\r\n2\r\nab\r\n0\r\n\r\n";
    const std::vector<head_case> cases = {
        {"chunked", start + "Transfer-Encoding: chunked\r\n" + body, 0},
        {"letter case", start + "Transfer-Encoding: ChUnKeD\r\n" + body, 0},
        {"gzip first", start + "Transfer-Encoding: gzip, chunked\r\n" + body, 501},
        {"gzip on a line before", start + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n" + body, 501},
        {"a coding with a parameter first", start + "Transfer-Encoding: x;q=1, chunked\r\n" + body, 501},
        {"identity", start + "Transfer-Encoding: identity\r\n" + body, 400},
        {"deflate", start + "Transfer-Encoding: deflate\r\n" + body, 400},
        {"chunked first", start + "Transfer-Encoding: chunked, gzip\r\n" + body, 400},
        {"chunked on a line before", start + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n" + body, 400},
        {"chunked twice", start + "Transfer-Encoding: chunked, chunked\r\n" + body, 400},
        {"chunked with a parameter", start + "Transfer-Encoding: chunked;x=1\r\n" + body, 400},
        {"empty", start + "Transfer-Encoding: \r\n" + body, 400},
        {"with a length", start + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n" + body, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict(c.head, c.head.size()), c.status);
        EXPECT_EQ(verdict(c.head, 1), c.status);
    }
}

// An HTTP/1.0 chunked body is read, but the connection is not kept alive even though the request
// asks for it; the same request with Content-Length keeps it.
TEST(request_rules, a_chunked_body_in_http_1_0_ends_the_connection) {
    request_reader reader;
    const std::string head =
        "POST / HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n";
    reader.feed(head.data(), head.size());
    ASSERT_EQ(reader.current(), request_reader::state::complete);
    EXPECT_EQ(reader.current_request().body, "ab");
    EXPECT_FALSE(reader.keep_alive());

    request_reader plain;
    const std::string with_length = "POST / HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nab";
    plain.feed(with_length.data(), with_length.size());
    ASSERT_EQ(plain.current(), request_reader::state::complete);
    EXPECT_TRUE(plain.keep_alive());
}

}  // namespace
