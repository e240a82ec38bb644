// List request (code 1): no payload.


#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "frame_builder.hpp"

namespace morvex::veskonet {


requests::frame requests::list_frame() { return detail::make_frame(code::list); }

namespace tcp {


void client::send_list() { write_request(requests::list_frame()); }

}  // namespace tcp

}  // namespace morvex::veskonet
