/*
 * Builds the virtual channels of a device from its input channels and returns one updater per
 * virtual channel. init_virtual_channels walks build_list, matches each entry's inputs by chip id,
 * appends the channel's chip id, flag and placeholder quantity, and binds an updater to the input
 * and output vectors by index. Each later call of an updater reads the current inputs, checks that
 * its indices still fit and runs the entry's calculator, writing into its own slot of the output
 * vector.
 */
#include "morvex/protocol/virtual/virtual_channels.hpp"

#include <algorithm>
#include <array>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/virtual/calculators.hpp"
#include "virtual/build_list.hpp"

namespace morvex::protocol {

namespace {

using virtual_channels::build_entry;
using virtual_channels::calculation;

using input_indices = std::array<std::size_t, 4>;

// What an updater shares with its device source: the two vectors and where it reads and writes.
struct binding {
    shared_const_quantities inputs;
    shared_quantities outputs;
    // Only the first input_count slots are meaningful; the rest stay 0.
    input_indices at;
    std::size_t input_count;
    // Index of this channel's slot in outputs, equal to its position in each of the built lists.
    std::size_t own;
    double sea_level_pressure;
};

// Runs `compute` on the current inputs and the own output entry, when they still exist.
template <typename Compute>
updater make_updater(binding b, Compute compute) {
    return [b = std::move(b), compute]() {
        // If the output vector has shrunk past own, the updater writes nothing at all, not even
        // no-data.
        if (b.own >= b.outputs->size()) {
            return;
        }
        quantity& out = (*b.outputs)[b.own];
        // Input indices are rechecked on every run, and one that no longer fits gives no-data
        // instead of an out-of-range read.
        for (std::size_t i = 0; i < b.input_count; ++i) {
            if (b.at[i] >= b.inputs->size()) {
                out = make_no_data_quantity();
                return;
            }
        }
        compute(out, *b.inputs, b.at, b.sea_level_pressure);
    };
}

// calculation::altitude and any value not listed fall through to the altitude calculator, the only
// one that uses sea_level_pressure; the humidex and heat-index updaters pass force as false.
updater updater_for(calculation computes, binding b) {
    using in_t = std::vector<quantity>;
    switch (computes) {
    case calculation::dew_point:
        return make_updater(std::move(b), [](quantity& out, const in_t& in, const input_indices& at, double) {
            calculate_dew_point(out, in[at[0]], in[at[1]]);
        });
    case calculation::humidex:
        return make_updater(std::move(b), [](quantity& out, const in_t& in, const input_indices& at, double) {
            calculate_humidex(out, in[at[0]], in[at[1]], false);
        });
    case calculation::heat_index:
        return make_updater(std::move(b), [](quantity& out, const in_t& in, const input_indices& at, double) {
            calculate_heat_index(out, in[at[0]], in[at[1]], false);
        });
    case calculation::tsl2561_lux:
        return make_updater(std::move(b), [](quantity& out, const in_t& in, const input_indices& at, double) {
            calculate_tsl2561_lux(out, in[at[0]], in[at[1]]);
        });
    case calculation::tsl2568_lux:
        return make_updater(std::move(b), [](quantity& out, const in_t& in, const input_indices& at, double) {
            calculate_tsl2568_lux(out, in[at[0]], in[at[1]], in[at[2]], in[at[3]]);
        });
    case calculation::altitude:
        break;
    }
    return make_updater(std::move(b), [](quantity& out, const in_t& in, const input_indices& at, double p0) {
        calculate_altitude(out, in[at[0]], p0);
    });
}

// The input channels of an entry, or nothing when one of them is missing.
std::optional<input_indices> find_inputs(const build_entry& entry, const std::vector<chip_id>& chip_ids) {
    input_indices at{};
    for (std::size_t i = 0; i < entry.input_count; ++i) {
        // One unmatched input drops the whole entry, and the caller skips it without logging.
        const auto found = find_input_channel(chip_ids, entry.inputs[i]);
        if (!found) {
            return std::nullopt;
        }
        at[i] = *found;
    }
    return at;
}

// The outputs of one build: the caller's vectors, filled in step.
struct outputs {
    std::vector<chip_id>& chip_ids;
    std::vector<bool>& flags;
    std::vector<quantity>& quantities;
    std::vector<updater>& updaters;
};

void add_virtual_channel(outputs& out, const build_entry& entry, const input_indices& at,
                         const std::vector<bool>& input_flags, const shared_const_quantities& inputs,
                         const shared_quantities& shared_outputs, double sea_level_pressure) {
    // A null input vector counts as empty, so every entry with an input is refused with a warning.
    const std::size_t input_size = inputs ? inputs->size() : 0;
    bool flag = false;
    for (std::size_t i = 0; i < entry.input_count; ++i) {
        if (at[i] >= input_size) {
            MORVEX_LOG(warning, "virtual channel has no input channel {}", at[i]);
            return;
        }
        // The new channel's flag is set when any input's flag is set; an index beyond input_flags
        // counts as unset.
        flag = flag || (at[i] < input_flags.size() && input_flags[at[i]]);
    }
    // own is read before the pushes, and all four lists grow together, so own indexes the same
    // channel in each.
    const std::size_t own = out.quantities.size();
    out.chip_ids.push_back(entry.chip);
    out.flags.push_back(flag);
    // The placeholder holds 0 in the build-time unit until the updater first runs.
    out.quantities.push_back(make_float_quantity(entry.unit_at_build, 0.0F));
    out.updaters.push_back(updater_for(
        entry.computes, binding{inputs, shared_outputs, at, entry.input_count, own, sea_level_pressure}));
}

}  // namespace

std::optional<std::size_t> find_input_channel(const std::vector<chip_id>& input_chip_ids,
                                              std::span<const chip_id> candidates) {
    // The lowest input position whose chip is any of the candidates wins, whatever the candidate
    // order: with inputs {5, 3} and candidates {3, 5} the result is 0.
    for (std::size_t i = 0; i < input_chip_ids.size(); ++i) {
        if (std::find(candidates.begin(), candidates.end(), input_chip_ids[i]) != candidates.end()) {
            return i;
        }
    }
    return std::nullopt;
}

void init_virtual_channels(const std::vector<chip_id>& input_chip_ids, const std::vector<bool>& input_flags,
                           const shared_const_quantities& input_quantities,
                           std::vector<chip_id>& output_chip_ids, std::vector<bool>& output_flags,
                           const shared_quantities& output_quantities, std::vector<updater>& output_updaters,
                           double sea_level_pressure) {
    // The lists are cleared before the null check, so a null output vector leaves all of them
    // empty.
    output_updaters.clear();
    output_chip_ids.clear();
    output_flags.clear();
    if (!output_quantities) {
        MORVEX_LOG(warning, "virtual channels have no output quantities");
        return;
    }
    output_quantities->clear();
    outputs out{output_chip_ids, output_flags, *output_quantities, output_updaters};
    // Entries are added in build_list order, and two entries may bind the same input channel,
    // since each search starts again from position 0.
    for (const build_entry& entry : virtual_channels::build_list) {
        if (const auto at = find_inputs(entry, input_chip_ids)) {
            add_virtual_channel(out, entry, *at, input_flags, input_quantities, output_quantities,
                                sea_level_pressure);
        }
    }
}

}  // namespace morvex::protocol
