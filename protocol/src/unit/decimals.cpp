/*
 * Works out how many decimal places a value should show after a unit change by adding the shift
 * for that pair of units from decimal_shift_table. Equal units keep their count. Units of unknown
 * or different categories fail, and so do units that their category's table leaves out.
 */
#include <optional>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "unit/decimal_shift_table.hpp"

namespace morvex::protocol {

namespace {

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<unit, N>& units, unit u) {
    for (std::size_t i = 0; i < N; ++i) {
        if (units[i] == u) {
            return i;
        }
    }
    return std::nullopt;
}

template <std::size_t N>
std::optional<int> shift_in(const decimal_shift_table<N>& table, unit source, unit target) {
    const auto from = index_of(table.units, source);
    const auto to = index_of(table.units, target);
    // A unit missing from its table, such as μg/m³, has no shift, and the caller then fails
    // without a warning.
    if (!from || !to) {
        return std::nullopt;
    }
    // Rows index the source unit and columns the target unit.
    return table.shifts[*from][*to];
}

// The shift between two different units of one category; nothing when they do not convert.
std::optional<int> shift_between(unit_category category, unit source, unit target) {
    switch (category) {
    case unit_category::temperature:
        return shift_in(temperature_shifts, source, target);
    case unit_category::pressure:
        return shift_in(pressure_shifts, source, target);
    case unit_category::frequency:
        return shift_in(frequency_shifts, source, target);
    case unit_category::voltage:
        return shift_in(voltage_shifts, source, target);
    case unit_category::current:
        return shift_in(current_shifts, source, target);
    case unit_category::power:
        return shift_in(power_shifts, source, target);
    case unit_category::length:
        return shift_in(length_shifts, source, target);
    case unit_category::concentration:
        return shift_in(concentration_shifts, source, target);
    default:
        return std::nullopt;
    }
}

}  // namespace

bool convert_decimals(unit source, unit target, int decimals, int& out) {
    // Equal units return before any category check, so even units of unknown category succeed
    // here.
    if (source == target) {
        out = decimals;
        return true;
    }
    const auto source_category = get_category(source);
    const auto target_category = get_category(target);
    if (source_category == unit_category::unknown) {
        // These warnings are always logged, because this function takes no quiet flag.
        MORVEX_LOG(warning, "unknown source category");
        return false;
    }
    if (target_category == unit_category::unknown) {
        MORVEX_LOG(warning, "unknown target category");
        return false;
    }
    if (source_category != target_category) {
        MORVEX_LOG(warning, "source category({}) is not matching the target category({})",
                   get_category_name(source_category), get_category_name(target_category));
        return false;
    }
    const auto shift = shift_between(source_category, source, target);
    if (!shift) {
        return false;
    }
    // The sum may go negative: 2 decimals in Pa become 2 + 3 = 5 in kPa (1.23 Pa is 0.00123 kPa),
    // while 0 decimals in kPa become -3 in Pa.
    out = decimals + *shift;
    return true;
}

}  // namespace morvex::protocol
