/*
 * Finds the converter for a chip id and runs it. At compile time the rows of dispatch_rows are
 * spread into an array indexed by chip id, and their ids are gathered into one sorted list.
 * conv_raw bounds-checks the id and calls the plain or the calibrated function of that slot. An id
 * with no converter gets an UnknownChip error in the chip's default unit.
 */
#include "morvex/protocol/conversion/conv_raw.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "conversion/dispatch_table.hpp"
#include "conversion/outcome.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/protocol/unit/unit.hpp"

namespace morvex::protocol {

namespace {

using conversion::converter_entry;
using conversion::dispatch_limit;
using conversion::dispatch_rows;

// One id per row, so this is also the number of chip ids that have a converter.
constexpr std::size_t row_count = std::size(dispatch_rows);

// The rows spread out by chip id, so that dispatch is one bounds test and one index. A row
// outside the limit or a duplicate id stops the build.
constexpr std::array<converter_entry, dispatch_limit> make_lookup() {
    std::array<converter_entry, dispatch_limit> lookup{};
    for (const auto& row : dispatch_rows) {
        if (row.chip_id >= dispatch_limit) {
            throw "chip id beyond the dispatch limit";
        }
        auto& entry = lookup[row.chip_id];
        if (entry.kind != converter_entry::shape::none) {
            throw "chip id listed twice";
        }
        entry = row.converter;
    }
    return lookup;
}

constexpr std::array<std::uint16_t, row_count> make_ids() {
    std::array<std::uint16_t, row_count> ids{};
    std::transform(std::begin(dispatch_rows), std::end(dispatch_rows), ids.begin(),
                   [](const auto& row) { return row.chip_id; });
    // Sorted because the rows are in no order: 184 is listed before 53, for example.
    std::sort(ids.begin(), ids.end());
    return ids;
}

constexpr auto lookup = make_lookup();
constexpr auto ids = make_ids();

}  // namespace

bool conv_raw(quantity& out, std::uint16_t chip_id, const std::uint8_t* raw, std::uint8_t raw_size,
              const std::uint8_t* cal, std::uint8_t cal_size) {
    MORVEX_ZONE_NAMED("conv_raw");
    // An id at or past the limit reads slot 0 only to keep the index in bounds. The switch below
    // ignores that slot, so id 200 fails with UnknownChip even though slot 0 holds a converter.
    const auto& entry = lookup[chip_id < dispatch_limit ? chip_id : 0];
    switch (chip_id < dispatch_limit ? entry.kind : converter_entry::shape::none) {
    case converter_entry::shape::plain:
        return entry.plain(out, raw, raw_size);
    case converter_entry::shape::calibrated:
        return entry.calibrated(out, raw, raw_size, cal, cal_size);
    case converter_entry::shape::none:
        break;
    }
    return conversion::fail(out, get_default_unit(chip_id), status_code::UnknownChip);
}

// The span views a namespace-scope constant, so it stays valid for the program's whole life and
// lists ids in ascending order.
std::span<const std::uint16_t> converted_chip_ids() { return ids; }

}  // namespace morvex::protocol
