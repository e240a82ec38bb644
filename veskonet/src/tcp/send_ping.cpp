// Ping request (code 7): no payload; answered by a pong.


#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "frame_builder.hpp"

namespace morvex::veskonet {


requests::frame requests::ping_frame() { return detail::make_frame(code::ping); }

namespace tcp {


void client::send_ping() { write_request(requests::ping_frame()); }

}  // namespace tcp

}  // namespace morvex::veskonet
