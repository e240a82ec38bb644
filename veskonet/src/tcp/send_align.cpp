// Align request (code 6): a signed 64-bit value.


#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "frame_builder.hpp"

namespace morvex::veskonet {


// The value is put in big-endian order, then copied after the code byte, giving a frame of 1 plus
// sizeof(align_payload) bytes.
requests::frame requests::align_frame(std::int64_t value) {
    requests::align_payload payload;
    payload.value = value;
    return detail::make_frame(code::align, to_big_endian(payload));
}

namespace tcp {


void client::send_align(std::int64_t value) { write_request(requests::align_frame(value)); }

}  // namespace tcp

}  // namespace morvex::veskonet
