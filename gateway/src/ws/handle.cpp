/*
 * Sets the handle's three message builders to the event-message functions from utils.
 */
#include "morvex/gateway/ws/handle.hpp"

#include "morvex/gateway/ws/utils/event_messages.hpp"

namespace morvex::gateway::ws::handle {

manager::manager()
    : add_event(utils::add_event), remove_event(utils::remove_event), update_value(utils::update_value) {}

}  // namespace morvex::gateway::ws::handle
