// List response (code 1): every device of the hub with its name, channels and calibration points.

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/device_text.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "reader_invoke.hpp"

namespace morvex::veskonet::tcp {

// Each field is cleared because the four vectors are filled in step, one entry per device.
bool response_reader::start_list() {
    list_.payload = {};
    list_.payload.code = 1;
    list_.headers.clear();
    list_.names.clear();
    list_.channels.clear();
    list_.calpoints.clear();
    // Only the one-byte device count follows the code. Each device's header, name, channels and
    // calpoints then come in turn.
    expect(&list_.payload.device_count, 1, &response_reader::on_list_payload);
    return true;
}

bool response_reader::on_list_payload() {
    MORVEX_LOG(trace, "tcp client({}): list response with {} device(s)", name_,
               static_cast<unsigned>(list_.payload.device_count));
    // list_devices_left_ counts the devices still on the wire, including unusable ones that will
    // be dropped later.
    list_devices_left_ = list_.payload.device_count;
    return next_list_device();
}

bool response_reader::next_list_device() {
    if (list_devices_left_ == 0) {
        // Devices left out are not counted, so the count matches the vectors.
        list_.payload.device_count = static_cast<std::uint8_t>(list_.headers.size());
        invoke("list_response", callbacks.list_response, list_.payload, list_.headers, list_.names, list_.channels,
               list_.calpoints);
        expect_header();
        return true;
    }
    list_.headers.emplace_back();
    expect(&list_.headers.back(), sizeof(responses::list_device_header_block_payload),
           &response_reader::on_list_header);
    return true;
}

bool response_reader::on_list_header() {
    auto& header = list_.headers.back();
    header = from_big_endian(header);
    const std::string serial = utils::from_serial_field(header.serial);
    device_usable_ = utils::is_acceptable_serial(serial);
    // The channel count stored here is what later data responses use to size each device's channel
    // blocks. A full device table makes this fail and ends the connection.
    if (device_usable_ && !set_channel_count(serial, header.channel_count)) {
        return false;
    }
    // A name, channel vector and calpoints vector are added for every header, so all four vectors
    // keep the same index for each device.
    list_.names.emplace_back();
    list_.channels.emplace_back();
    list_.calpoints.emplace_back();
    channels_left_ = header.channel_count;
    if (header.name_length == 0) {
        return next_list_channel();
    }
    // The name is read into name_bytes_ and repaired into valid UTF-8 in on_list_name.
    name_bytes_.assign(header.name_length, '\0');
    expect(name_bytes_.data(), name_bytes_.size(), &response_reader::on_list_name);
    return true;
}

bool response_reader::on_list_name() {
    list_.names.back() = utils::repair_utf8(std::string(name_bytes_.begin(), name_bytes_.end()));
    return next_list_channel();
}

bool response_reader::next_list_channel() {
    if (channels_left_ == 0) {
        return finish_list_device();
    }
    auto& channels = list_.channels.back();
    channels.emplace_back();
    expect(&channels.back(), sizeof(responses::list_channel_block_payload), &response_reader::on_list_channel);
    return true;
}

bool response_reader::on_list_channel() {
    auto& block = list_.channels.back().back();
    block = from_big_endian(block);
    // With the calpoints flag set, a calpoints record follows each channel. The device's channel
    // count drops only once that record has been read.
    if (has_flags(list_.headers.back().flags, responses::calpoints_flag)) {
        auto& calpoints = list_.calpoints.back();
        calpoints.emplace_back();
        expect(&calpoints.back(), sizeof(responses::list_calpoints_payload), &response_reader::on_list_calpoints);
        return true;
    }
    --channels_left_;
    return next_list_channel();
}

bool response_reader::on_list_calpoints() {
    auto& block = list_.calpoints.back().back();
    block = from_big_endian(block);
    --channels_left_;
    return next_list_channel();
}

bool response_reader::finish_list_device() {
    // An unusable device has been read in full to keep the stream aligned, then its entries are
    // removed from all four vectors together.
    if (!device_usable_) {
        // The whole serial field is taken, NUL bytes included; loggable_text prepares it for the
        // log.
        const std::string serial(list_.headers.back().serial.data(), list_.headers.back().serial.size());
        MORVEX_LOG(warning, "tcp client({}): list response device with unusable serial({}) left out", name_,
                   common::loggable_text(serial));
        list_.headers.pop_back();
        list_.names.pop_back();
        list_.channels.pop_back();
        list_.calpoints.pop_back();
    }
    --list_devices_left_;
    return next_list_device();
}

}  // namespace morvex::veskonet::tcp
