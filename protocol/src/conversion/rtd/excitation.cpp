/*
 * Rejects a current index that is past the table or zero, failing the quantity in °C with
 * InvalidData.
 */
#include "conversion/rtd/excitation.hpp"

#include "conversion/outcome.hpp"
#include "conversion/rtd_record.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::protocol::conversion {

bool excitation_index_fits(quantity& out, std::uint8_t index) {
    if (index >= excitation_current_microamps.size()) {
        MORVEX_LOG(trace, "invalid iref index: {}, expected < 10", index);
        return fail(out, unit::celsius, status_code::InvalidData);
    }
    // Index 0 passes the size test but names no current.
    if (index == 0) {
        MORVEX_LOG(trace, "invalid iref index: {}, no excitation current", index);
        return fail(out, unit::celsius, status_code::InvalidData);
    }
    return true;
}

}  // namespace morvex::protocol::conversion
