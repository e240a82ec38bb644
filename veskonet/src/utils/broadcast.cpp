/*
 * Lists the host's IPv4 interfaces that can carry broadcasts, read through getifaddrs. An entry is
 * kept only if it is up and broadcast-capable, is neither loopback nor point-to-point, and has an
 * address, a netmask and a broadcast address. get_broadcast_addresses reduces that list to the
 * broadcast address of each interface. If getifaddrs fails, both functions return an empty vector.
 */
#include "morvex/veskonet/utils/broadcast.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "morvex/common/log/log.hpp"

namespace morvex::veskonet::utils {

namespace {

asio::ip::address_v4 v4_of(const sockaddr* address) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    // sin_addr is in network order, and ntohl turns it into the host-order integer that address_v4
    // expects.
    return asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
}

bool is_probed(const ifaddrs& entry) {
    constexpr unsigned required = IFF_UP | IFF_BROADCAST;
    constexpr unsigned refused = IFF_LOOPBACK | IFF_POINTOPOINT;
    // The null checks come before any dereference, because getifaddrs can leave the address,
    // netmask or broadcast pointer empty for some entries.
    return entry.ifa_addr != nullptr && entry.ifa_addr->sa_family == AF_INET && entry.ifa_netmask != nullptr &&
           entry.ifa_broadaddr != nullptr && (entry.ifa_flags & required) == required &&
           (entry.ifa_flags & refused) == 0;
}

}  // namespace

std::vector<broadcast_interface> get_broadcast_interfaces() {
    std::vector<broadcast_interface> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        MORVEX_LOG(error, "get_broadcast_addresses: getifaddrs failed");
        return result;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (!is_probed(*entry)) {
            continue;
        }
        // An entry without a name gets an empty string. All three addresses are copied into
        // values, so result keeps no pointers into the list.
        result.push_back({entry->ifa_name != nullptr ? entry->ifa_name : "", v4_of(entry->ifa_addr),
                          v4_of(entry->ifa_netmask), v4_of(entry->ifa_broadaddr)});
    }
    // The list is freed only after the loop, because each iteration follows ifa_next inside it.
    freeifaddrs(list);
    return result;
}

std::vector<asio::ip::address_v4> get_broadcast_addresses() {
    std::vector<asio::ip::address_v4> result;
    for (const auto& interface : get_broadcast_interfaces()) {
        result.push_back(interface.broadcast);
    }
    return result;
}

}  // namespace morvex::veskonet::utils
