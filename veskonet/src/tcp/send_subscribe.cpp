// Subscribe request (code 2): one device serial in its 7-byte field.


#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "frame_builder.hpp"

namespace morvex::veskonet {


std::optional<requests::frame> requests::subscribe_frame(const std::string& serial) {
    // to_serial_field gives an empty optional for a serial it cannot put into the field. No frame
    // is built then.
    const auto field = utils::to_serial_field(serial);
    if (!field) {
        return std::nullopt;
    }
    return detail::make_frame(code::subscribe, subscribe_payload{*field});
}

namespace tcp {


void client::send_subscribe(const std::string& serial) {
    // A serial that cannot be encoded sends nothing, and no subscribe_sent callback follows.
    if (const auto frame = requests::subscribe_frame(serial)) {
        write_request(*frame);
    }
}

}  // namespace tcp

}  // namespace morvex::veskonet
