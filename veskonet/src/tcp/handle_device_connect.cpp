// Device connect event (code 5): a device attached to the hub, with its name and channels.

#include <algorithm>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/device_text.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "reader_invoke.hpp"

namespace morvex::veskonet::tcp {

// Resets every part of the event so that nothing from an earlier device connect reaches this one's
// callback.
bool response_reader::start_device_connect() {
    connect_.payload = {};
    connect_.payload.code = 5;
    connect_.header = {};
    connect_.device_name.clear();
    connect_.channels.clear();
    connect_.calpoints.clear();
    expect(&connect_.payload.word64, sizeof(connect_.payload.word64), &response_reader::on_device_connect_payload);
    return true;
}

bool response_reader::on_device_connect_payload() {
    connect_.payload = from_big_endian(connect_.payload);
    expect(&connect_.header, sizeof(connect_.header), &response_reader::on_device_connect_header);
    return true;
}

bool response_reader::on_device_connect_header() {
    connect_.header = from_big_endian(connect_.header);
    const std::string serial = utils::from_serial_field(connect_.header.serial);
    // device_usable_ is kept across the steps of this event and read again in
    // deliver_device_connect. It decides whether the event is delivered or only logged.
    device_usable_ = utils::is_acceptable_serial(serial);
    if (device_usable_) {
        // Counted from here on, before the rest of the event has arrived.
        if (!set_channel_count(serial, connect_.header.channel_count)) {
            return false;
        }
        // The entry already exists, because set_channel_count created it just above.
        devices_[serial].connected = true;
    }
    // Channels are counted for an unusable device as well, so that its bytes are still read and
    // the stream stays aligned for the next response.
    channels_left_ = connect_.header.channel_count;
    if (connect_.header.name_length == 0) {
        return next_device_connect_channel();
    }
    name_bytes_.assign(connect_.header.name_length, '\0');
    expect(name_bytes_.data(), name_bytes_.size(), &response_reader::on_device_connect_name);
    return true;
}

bool response_reader::on_device_connect_name() {
    connect_.device_name = utils::repair_utf8(std::string(name_bytes_.begin(), name_bytes_.end()));
    return next_device_connect_channel();
}

bool response_reader::next_device_connect_channel() {
    if (channels_left_ == 0) {
        return deliver_device_connect();
    }
    connect_.channels.emplace_back();
    expect(&connect_.channels.back(), sizeof(responses::device_channel_block_payload),
           &response_reader::on_device_connect_channel);
    return true;
}

bool response_reader::on_device_connect_channel() {
    connect_.channels.back() = from_big_endian(connect_.channels.back());
    // When the header carries the calpoints flag, each channel block is followed by a calpoints
    // record. For example, two channels read as channel, calpoints, channel, calpoints.
    if (has_flags(connect_.header.flags, responses::calpoints_flag)) {
        connect_.calpoints.emplace_back();
        expect(&connect_.calpoints.back(), sizeof(responses::device_calpoints_payload),
               &response_reader::on_device_connect_calpoints);
        return true;
    }
    // The count drops only after a channel's calpoints, if it has any, have been read.
    --channels_left_;
    return next_device_connect_channel();
}

bool response_reader::on_device_connect_calpoints() {
    connect_.calpoints.back() = from_big_endian(connect_.calpoints.back());
    --channels_left_;
    return next_device_connect_channel();
}

bool response_reader::deliver_device_connect() {
    // The serial is cut at the first NUL byte here only for the log line.
    const std::string serial(connect_.header.serial.data(),
                             std::find(connect_.header.serial.begin(), connect_.header.serial.end(), '\0'));
    // An unusable device has been read in full but is not delivered; the stream simply goes on.
    if (!device_usable_) {
        MORVEX_LOG(warning, "tcp client({}): device connect for unusable serial({}) left out", name_,
                   common::loggable_text(serial));
    } else {
        MORVEX_LOG(trace, "tcp client({}): device connect for serial({})", name_, serial);
        invoke("device_connect", callbacks.device_connect, connect_.payload, connect_.header, connect_.device_name,
               connect_.channels, connect_.calpoints);
    }
    expect_header();
    return true;
}

}  // namespace morvex::veskonet::tcp
