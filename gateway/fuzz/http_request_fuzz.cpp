// Arbitrary bytes as what a peer sends on an HTTP connection, cut into pieces as the network
// might: the request reader must stay within its bounds and refuse with one of its statuses, every
// request it completes must carry only token field names, and the target, query, Host/Origin and
// upgrade checks must hold up: a request let through names one local Host at most.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "http/server/limits.hpp"
#include "http/server/request_guard.hpp"
#include "http/server/request_reader.hpp"
#include "http/server/url.hpp"
#include "http/server/websocket_handshake.hpp"

namespace {

namespace server = morvex::gateway::http::server;
namespace websocket = morvex::gateway::http::server::websocket;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_complete(server::request& req) {
    require(req.body.size() <= server::limits::max_body_bytes);
    std::size_t head = req.target.size();
    for (const auto& [name, value] : req.headers) {
        head += name.size() + value.size();
    }
    require(head <= server::limits::max_head_bytes);
    std::string raw_path;
    std::string query;
    server::split_target(req.target, raw_path, query);
    require(raw_path.size() + query.size() <= req.target.size());
    const std::string path = server::percent_decode(raw_path, false);
    require(path.size() <= raw_path.size());
    std::map<std::string, std::string> params;
    server::parse_query(query, params);
    std::size_t hosts = 0;
    for (const auto& [name, value] : req.headers) {
        require(!name.empty() && name.find_first_of(" \t:") == std::string::npos);
        hosts += name == "host" ? 1 : 0;
    }
    const auto refusal = server::check_request(req);
    if (refusal) {
        require(refusal->status == 400 || refusal->status == 403);
    } else {
        require(hosts <= 1 && server::is_local_host(req.header("host")) == (hosts == 1));
    }
    const int upgrade = websocket::upgrade_refusal(req);
    require(upgrade == 0 || upgrade == 400 || upgrade == 426);
    if (upgrade == 0) {
        require(websocket::is_valid_key(req.header("sec-websocket-key")));
        require(websocket::accept_key(req.header("sec-websocket-key")).size() == 28);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte sets the size of the pieces the bytes arrive in.
    const std::size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    server::request_reader reader;
    while (left > 0) {
        const std::size_t offered = std::min(left, piece);
        const std::size_t taken = reader.feed(bytes, offered);
        require(taken <= offered);
        bytes += taken;
        left -= taken;
        if (reader.current() == server::request_reader::state::failed) {
            const int status = reader.failure_status();
            require(status == 400 || status == 413 || status == 431 || status == 501);
            break;
        }
        if (reader.current() == server::request_reader::state::complete) {
            check_complete(reader.current_request());
            if (reader.is_upgrade()) {
                break;
            }
            reader.next();
        } else if (taken == 0) {
            break;
        }
    }
    return 0;
}
