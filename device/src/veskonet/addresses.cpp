/*
 * Parses address literals, decides whether an address or a connection is link-local, and ranks the
 * candidate addresses of one hub. Every check goes through parse_literal, so a host name is never
 * link-local and always lands in the last tier. local_address_towards asks the OS which local
 * address it would use to reach a host. is_preferred_address orders candidates first by
 * address_tier, then by address order (IPv4 before IPv6), and falls back to text order.
 */
#include "morvex/device/veskonet/addresses.hpp"

#include <optional>

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

namespace morvex::device::veskonet {

namespace {

// IPv6 is tried first. A host name or any other text that fails both parses yields nullopt, and
// every caller treats that as not link-local.
std::optional<asio::ip::address> parse_literal(const std::string& text) {
    asio::error_code error;
    const auto v6 = asio::ip::make_address_v6(text, error);
    if (!error) {
        return asio::ip::address(v6);
    }
    const auto v4 = asio::ip::make_address_v4(text, error);
    if (!error) {
        return asio::ip::address(v4);
    }
    return std::nullopt;
}

bool is_link_local(const asio::ip::address& address) {
    if (address.is_v4()) {
        return (address.to_v4().to_uint() & 0xFFFF0000U) == 0xA9FE0000U;
    }
    const auto bytes = address.to_v6().to_bytes();
    // The first byte must be 0xFE and the top two bits of the second byte must be 10, so fe80::
    // through febf:: match.
    return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

// Every IPv4 address before every IPv6 one; numeric order within a family, then scope.
bool address_less(const asio::ip::address& a, const asio::ip::address& b) {
    if (a.is_v4() != b.is_v4()) {
        return a.is_v4();
    }
    if (a.is_v4()) {
        return a.to_v4().to_uint() < b.to_v4().to_uint();
    }
    const auto ab = a.to_v6().to_bytes();
    const auto bb = b.to_v6().to_bytes();
    if (ab != bb) {
        return ab < bb;
    }
    // Addresses that differ only in scope id still get a strict order, which keeps the comparison
    // a strict weak ordering.
    return a.to_v6().scope_id() < b.to_v6().scope_id();
}

}  // namespace

bool is_link_local(const std::string& address) {
    const auto parsed = parse_literal(address);
    return parsed && is_link_local(*parsed);
}

bool is_direct_link(const std::string& peer, const std::string& local) {
    return is_link_local(peer) && is_link_local(local);
}

// Connecting a UDP socket sends no datagram; it only makes the OS pick a route, whose source
// address local_endpoint reports. A non-literal host or any socket error gives an empty string.
std::string local_address_towards(const std::string& host, std::uint16_t port) {
    const auto parsed = parse_literal(host);
    if (!parsed) {
        return {};
    }
    asio::io_context context;
    asio::ip::udp::socket socket(context);
    asio::error_code error;
    socket.open(parsed->is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), error);
    if (error) {
        return {};
    }
    socket.connect(asio::ip::udp::endpoint(*parsed, port), error);
    if (error) {
        return {};
    }
    const auto local = socket.local_endpoint(error);
    if (error) {
        return {};
    }
    return local.address().to_string();
}

bool probe_direct_link(const std::string& host, std::uint16_t port) {
    // An empty result from local_address_towards fails to parse, so any failure counts as not
    // direct.
    return is_link_local(host) && is_link_local(local_address_towards(host, port));
}

unsigned address_tier(const std::string& host, bool direct) {
    const auto parsed = parse_literal(host);
    if (!parsed) {
        return 3;
    }
    if (!is_link_local(*parsed)) {
        return 1;
    }
    return direct ? 0 : 2;
}

bool is_preferred_address(const std::string& a, bool direct_a, const std::string& b, bool direct_b) {
    const auto tier_a = address_tier(a, direct_a);
    const auto tier_b = address_tier(b, direct_b);
    if (tier_a != tier_b) {
        return tier_a < tier_b;
    }
    const auto literal_a = parse_literal(a);
    const auto literal_b = parse_literal(b);
    if (literal_a && literal_b) {
        return address_less(*literal_a, *literal_b);
    }
    return a < b;
}

}  // namespace morvex::device::veskonet
