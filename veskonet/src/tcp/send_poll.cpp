// Poll request (code 5): a duration in microseconds, cut to 32 bits.


#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "frame_builder.hpp"

namespace morvex::veskonet {


requests::frame requests::poll_frame(std::chrono::microseconds duration) {
    requests::poll_payload payload;
    payload.microseconds = static_cast<std::uint32_t>(static_cast<std::uint64_t>(duration.count()));
    return detail::make_frame(code::poll, to_big_endian(payload));
}

namespace tcp {


void client::send_poll(std::chrono::microseconds duration) { write_request(requests::poll_frame(duration)); }

}  // namespace tcp

}  // namespace morvex::veskonet
