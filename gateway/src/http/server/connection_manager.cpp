/*
 * Holds shared ownership of every open HTTP and WebSocket connection in a list kept in the order
 * they were added, so the oldest come first. make_room walks that order to pick an idle HTTP
 * connection to close, and close_all shuts every one down at stop.
 */
#include "http/server/connection_manager.hpp"

#include <algorithm>
#include <vector>

namespace morvex::gateway::http::server {

void connection_manager::add(const std::shared_ptr<connection_base>& connection) {
    connections_.push_back(connection);
}

void connection_manager::remove(const connection_base* connection) {
    // Matched by address. An address not in the list removes nothing.
    connections_.remove_if([connection](const auto& held) { return held.get() == connection; });
}

void connection_manager::make_room(std::size_t max_http) {
    // WebSocket connections do not count against max_http.
    const auto http_count = static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->is_websocket(); }));
    // With max_http 512, at 511 open HTTP connections nothing is closed; at 512 the first waiting
    // one is closed. At most one is closed per call, and none when every HTTP connection is busy
    // with a request.
    if (http_count < max_http) {
        return;
    }
    const auto oldest = std::find_if(connections_.begin(), connections_.end(), [](const auto& c) {
        return !c->is_websocket() && c->waiting_for_request();
    });
    if (oldest != connections_.end()) {
        // The copy holds the victim alive while its shutdown removes it from the list.
        const auto victim = *oldest;
        victim->shutdown();
    }
}

void connection_manager::close_all() {
    // shutdown removes each from the list: work on a copy.
    const std::vector<std::shared_ptr<connection_base>> all(connections_.begin(), connections_.end());
    for (const auto& connection : all) {
        connection->shutdown();
    }
    // Clears whatever the shutdowns did not remove.
    connections_.clear();
}

}  // namespace morvex::gateway::http::server
