// Hello request (code 0): the magic number and two single bytes.


#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "frame_builder.hpp"

namespace morvex::veskonet {


requests::frame requests::hello_frame(std::uint8_t first, std::uint8_t second) {
    requests::hello_payload payload;
    payload.magic = magic_number;
    payload.first = first;
    payload.second = second;
    return detail::make_frame(code::hello, to_big_endian(payload));
}

namespace tcp {


void client::send_hello(std::uint8_t first, std::uint8_t second) { write_request(requests::hello_frame(first, second)); }

}  // namespace tcp

}  // namespace morvex::veskonet
