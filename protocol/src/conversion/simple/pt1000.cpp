// The 3-wire PT1000: the same ratio record as the 3-wire PT100, read through the platinum
// relation of a 1000-ohm element.

#include "conversion/outcome.hpp"
#include "conversion/rtd/temperature.hpp"
#include "conversion/rtd/three_wire.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"

namespace morvex::protocol {

using namespace conversion;

bool conv_pt1000_3_wire(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, three_wire_record_size)) {
        return false;
    }
    return deliver_platinum_temperature(out, three_wire_ohms(raw), pt1000_nominal_ohms);
}

}  // namespace morvex::protocol
