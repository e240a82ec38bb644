// Data request (code 4): no payload.


#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "frame_builder.hpp"

namespace morvex::veskonet {


requests::frame requests::data_frame() { return detail::make_frame(code::data); }

namespace tcp {


void client::send_data() { write_request(requests::data_frame()); }

}  // namespace tcp

}  // namespace morvex::veskonet
