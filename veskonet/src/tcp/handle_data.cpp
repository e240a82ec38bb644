// Data response (code 4): the current values of every subscribed and connected device. The wire
// carries no counts: the reader frames it with its own device bookkeeping, and a device block
// that does not fit that bookkeeping ends the connection rather than misreading the rest.

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "reader_invoke.hpp"

namespace morvex::veskonet::tcp {

// The code byte has already been read by the header step, so it is set here by hand and only
// word64, the rest of the fixed record, is read from the wire.
bool response_reader::start_data() {
    data_.payload = {};
    data_.payload.code = 4;
    data_.device_count = 0;
    data_.serials.clear();
    data_.device_blocks.clear();
    data_.channel_blocks.clear();
    expect(&data_.payload.word64, sizeof(data_.payload.word64), &response_reader::on_data_payload);
    return true;
}

bool response_reader::on_data_payload() {
    data_.payload = from_big_endian(data_.payload);
    // The wire gives no device count, so it is taken from the device table as the number of
    // serials that are both subscribed and connected right now. For example, with three known
    // devices, two of them subscribed and one of those two disconnected, exactly one device block
    // is expected.
    data_.device_count = framed_device_count();
    data_.serials.reserve(data_.device_count);
    data_.device_blocks.reserve(data_.device_count);
    data_.channel_blocks.reserve(data_.device_count);
    // Each data response gets a fresh number, which on_data_device_block compares against a
    // device's framed_in mark to catch a serial named twice in one response.
    ++data_responses_;
    return next_data_device();
}

bool response_reader::next_data_device() {
    // The response is complete once the blocks read match the framed count. A count of zero
    // delivers at once with empty vectors.
    if (data_.device_blocks.size() == data_.device_count) {
        MORVEX_LOG(trace, "tcp client({}): data response with {} device(s)", name_, data_.device_blocks.size());
        invoke("data_response", callbacks.data_response, data_.payload, data_.device_blocks, data_.channel_blocks);
        expect_header();
        return true;
    }
    data_.device_blocks.emplace_back();
    expect(&data_.device_blocks.back(), sizeof(responses::data_device_block_payload),
           &response_reader::on_data_device_block);
    return true;
}

bool response_reader::on_data_device_block() {
    const std::string serial = utils::from_serial_field(data_.device_blocks.back().serial);
    device_state* state = device(serial, false);
    // Only subscribed and connected devices were counted, and only they have a channel count to
    // size their channel blocks. Returning false ends the connection.
    if (state == nullptr || !state->subscribed || !state->connected) {
        log_protocol_error(fmt::format("data response names device({}) that is not subscribed and connected",
                                       common::loggable_text(serial)));
        return false;
    }
    if (state->framed_in == data_responses_) {
        log_protocol_error(fmt::format("data response names device({}) twice", common::loggable_text(serial)));
        return false;
    }
    state->framed_in = data_responses_;
    data_.serials.push_back(serial);
    // The channel block vector is sized from the channel count that a list response or connect
    // event stored. That count also sets the byte length of the read that follows.
    auto& blocks = data_.channel_blocks.emplace_back(state->channel_count);
    // A device with no channels has no channel bytes to read, so the reader moves straight on to
    // the next device.
    if (blocks.empty()) {
        return on_data_channel_blocks();
    }
    expect(blocks.data(), blocks.size() * sizeof(responses::data_channel_block_payload),
           &response_reader::on_data_channel_blocks);
    return true;
}

bool response_reader::on_data_channel_blocks() {
    for (auto& block : data_.channel_blocks.back()) {
        block = from_big_endian(block);
    }
    return next_data_device();
}

}  // namespace morvex::veskonet::tcp
