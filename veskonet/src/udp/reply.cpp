/*
 * Parses one UDP discovery reply datagram into a discovery_reply and records in its status the
 * first check that fails. The fixed header is copied out and converted from big-endian, and then
 * its magic number is checked. Next, the bytes after the header become the name, after UTF-8
 * repair. Last, the serial field is decoded and tested with is_acceptable_serial. A reply is
 * marked accepted only if it passes every step.
 */
#include "morvex/veskonet/udp/reply.hpp"

#include <algorithm>
#include <cstring>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/device_text.hpp"
#include "morvex/veskonet/utils/fields.hpp"

namespace morvex::veskonet::udp {

discovery_reply parse_reply(std::span<const std::uint8_t> datagram) {
    discovery_reply reply;
    constexpr std::size_t header_size = sizeof(responses::discovery_payload);
    if (datagram.size() < header_size) {
        MORVEX_LOG(debug, "udp client: datagram of ({}) bytes is shorter than the reply header: ignoring...",
                   datagram.size());
        reply.status = reply_status::too_short;
        return reply;
    }
    // Bytes beyond max_reply_size are dropped before anything reads them, so the name length is
    // bounded by max_reply_size minus the header size.
    datagram = datagram.first(std::min(datagram.size(), max_reply_size));
    // Copying into the header avoids reading a struct straight from a buffer that may not be
    // suitably aligned.
    std::memcpy(&reply.header, datagram.data(), header_size);
    reply.header = from_big_endian(reply.header);
    if (reply.header.magic != magic_number) {
        MORVEX_LOG(debug, "udp client: magic number mismatch: ignoring...");
        reply.status = reply_status::magic_mismatch;
        return reply;
    }
    // The name is everything after the header. A name_length field that differs is only logged and
    // is never used to cut or reject the reply.
    const std::size_t name_size = datagram.size() - header_size;
    if (reply.header.name_length != name_size) {
        MORVEX_LOG(debug,
                   "udp client: received name length({}) is not matching expected length({}): using received name "
                   "length",
                   name_size, static_cast<unsigned>(reply.header.name_length));
    }
    const auto* name_bytes = reinterpret_cast<const char*>(datagram.data() + header_size);
    reply.name = utils::repair_utf8(std::string(name_bytes, name_size));
    reply.serial = utils::from_serial_field(reply.header.serial);
    if (!utils::is_acceptable_serial(reply.serial)) {
        MORVEX_LOG(warning, "udp client: reply with unusable serial({}): ignoring...",
                   common::loggable_text(reply.serial));
        reply.status = reply_status::unusable_serial;
        return reply;
    }
    reply.status = reply_status::accepted;
    return reply;
}

}  // namespace morvex::veskonet::udp
