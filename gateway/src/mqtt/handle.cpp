/*
 * Builds a handle manager whose four message builders default to the shared functions for device
 * connection, metadata, values and disconnection messages.
 */
#include "morvex/gateway/mqtt/handle.hpp"

#include "morvex/gateway/mqtt/utils/messages.hpp"

namespace morvex::gateway::mqtt::handle {

manager::manager()
    : device_connected_message(utils::device_connected_message),
      meta_message(utils::meta_message),
      values_message(utils::values_message),
      device_disconnected_message(utils::device_disconnected_message) {}

}  // namespace morvex::gateway::mqtt::handle
