#pragma once

// Which virtual channels a device gets from its physical channels, and the updaters that
// recompute them after every pass over the physical values.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "morvex/protocol/definitions/chip.hpp"
#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol {

// Recomputes one virtual channel in place: reads its inputs from the quantities it shares with
// the device source and overwrites its own entry of the output quantities.
using updater = std::function<void()>;

// Channel values shared between a device source and its updaters. The updaters keep the vectors
// alive and index into them at every run, so the source may move its handle, resize or refill
// the vectors freely: an input index beyond the current size gives no data, an output entry
// beyond it is skipped.
using shared_quantities = std::shared_ptr<std::vector<quantity>>;
using shared_const_quantities = std::shared_ptr<const std::vector<quantity>>;

// Empties the four outputs and fills them with the virtual channels that the physical channels
// allow, in the fixed build order, each starting as 0.0 in its unit. `input_chip_ids` and
// `input_flags` describe the physical channels by index; an output flag is the OR of its
// inputs' flags. A null `output_quantities` builds nothing.
void init_virtual_channels(const std::vector<chip_id>& input_chip_ids, const std::vector<bool>& input_flags,
                           const shared_const_quantities& input_quantities,
                           std::vector<chip_id>& output_chip_ids, std::vector<bool>& output_flags,
                           const shared_quantities& output_quantities, std::vector<updater>& output_updaters,
                           double sea_level_pressure);

// The lowest channel index whose chip id is among the candidates.
std::optional<std::size_t> find_input_channel(const std::vector<chip_id>& input_chip_ids,
                                              std::span<const chip_id> candidates);

}  // namespace morvex::protocol
