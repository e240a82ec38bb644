/*
 * Drives a USB sensor through a fixed chain of requests and answers: the channel count, then each
 * chip id in turn, then calibration data, then user calibration, and then raw readings channel by
 * channel. Each callback stores its answer and sends the next request itself, so the order lives
 * in the callbacks rather than in a loop. After the chip id scan, channels whose chip id is 255
 * are dropped, and device_channels_ maps each kept index to the sensor's own index for requests
 * and answers. The first complete raw pass publishes full documents to the vault and sets ready_;
 * later passes send patches.
 */
#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/protocol/api_v1/channels.hpp"
#include "morvex/protocol/calibration/user_calibration.hpp"
#include "morvex/protocol/conversion/conv_raw.hpp"
#include "morvex/protocol/usb/client.hpp"

// The initialisation reads, the measurement passes, the conversion of every reading and the
// hand-over of each complete pass to the vault.

namespace morvex::device::usb {

using common::loggable_text;
using std::chrono::milliseconds;

namespace {

// Chip id a sensor reports for a channel with nothing on it; keep_channels removes such channels.
constexpr std::uint16_t empty_channel_chip_id = 255;

// Placeholder with unit code 0 and value 0, held by a channel until its first reading.
protocol::quantity zero_quantity() { return protocol::make_float_quantity(static_cast<protocol::unit>(0), 0.0F); }

// Finds where a sensor channel sits among the kept ones. With device_channels_ [0, 2, 3], channel
// 2 gives 1 and channel 1 gives nullopt, and callers then ignore the answer.
std::optional<std::uint8_t> kept_index(const std::vector<std::uint8_t>& device_channels, std::uint8_t device_channel) {
    const auto found = std::find(device_channels.begin(), device_channels.end(), device_channel);
    if (found == device_channels.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(found - device_channels.begin());
}

// Lengths above 255 are capped at 255, so conv_raw is told about at most the first 255 bytes.
std::uint8_t clamp_size(std::size_t size) { return static_cast<std::uint8_t>(std::min<std::size_t>(size, 255)); }

}  // namespace

// Requests name the sensor's own channel index, which differs from the kept channel's index
// once empty channels were dropped.
void client::request_chip_id(std::uint8_t channel) {
    // Chip ids are read before keep_channels runs, so here channel is already the sensor's own
    // index.
    protocol_client_->send_channel_chip_id_command(channel, milliseconds{0});
}

void client::request_calibration(std::uint8_t index) {
    // On the simple path index is a kept channel and is mapped to the sensor's index; otherwise it
    // is a calibration slot number and is sent as is.
    const std::uint8_t argument = has_simple_calibration_ ? device_channels_[index] : index;
    protocol_client_->send_channel_calibration_command(argument, milliseconds{0});
}

void client::request_user_calibration(std::uint8_t channel) {
    // Both user calibration and raw requests take a kept index and send the sensor's index.
    protocol_client_->send_channel_user_calibration_command(device_channels_[channel], milliseconds{0});
}

void client::request_raw(std::uint8_t channel) {
    protocol_client_->send_channel_raw_command(device_channels_[channel], milliseconds{0});
}

void client::refuse_empty_sensor() {
    MORVEX_LOG(warning, "client with serial_number({}) reports no channel: skipping...", loggable_text(serial_number_));
    stop();
}

void client::number_channel_recevied_callback(std::uint8_t count) {
    // chip_ids_ holds one zero per reported channel, which the chip id scan then fills in from
    // channel 0 upward.
    channel_count_ = count;
    chip_ids_.assign(count, 0);
    MORVEX_LOG(info, "client with serial_number({}) has {} channels", loggable_text(serial_number_), count);
    // A sensor reporting no channel is stopped before any chip id is requested.
    if (count == 0) {
        refuse_empty_sensor();
        return;
    }
    request_chip_id(0);
}

// Example: chip ids [0x10, 255, 0x20] become chip_ids_ [0x10, 0x20], device_channels_ [0, 2] and
// channel_count_ 2.
void client::keep_channels() {
    std::vector<std::uint16_t> kept;
    device_channels_.clear();
    for (std::size_t i = 0; i < chip_ids_.size(); ++i) {
        if (chip_ids_[i] != empty_channel_chip_id) {
            kept.push_back(chip_ids_[i]);
            device_channels_.push_back(static_cast<std::uint8_t>(i));
        }
    }
    if (kept.size() != chip_ids_.size()) {
        MORVEX_LOG(info, "client with serial_number({}) has chip_ids none for at least one channel",
                   loggable_text(serial_number_));
    }
    chip_ids_ = std::move(kept);
    // The narrowing cannot lose data, because the kept count never exceeds the byte-sized count it
    // started from.
    channel_count_ = static_cast<std::uint8_t>(chip_ids_.size());
}

void client::resize_channels() {
    const std::size_t n = channel_count_;
    channel_names_.resize(n);
    quantities_->resize(n, zero_quantity());
    calibrated_quantities_->resize(n, zero_quantity());
    calibrations_.resize(n);
    // User calibration support starts true, so the scan asks every channel once; each answer then
    // sets the real flag.
    user_calibration_supported_.resize(n, true);
    user_calibration_points_.resize(n, protocol::point_array{protocol::point{0.0, 0.0}, protocol::point{0.0, 0.0},
                                                             protocol::point{0.0, 0.0}});
    pending_user_calibration_channels_.resize(n, false);
    write_user_calibration_channels_.resize(n, false);
    const protocol::point_array zero_points{protocol::point{0.0, 0.0}, protocol::point{0.0, 0.0},
                                            protocol::point{0.0, 0.0}};
    pending_user_calibration_points_.resize(n, zero_points);
    write_user_calibration_points_.resize(n, zero_points);
    pending_user_calibration_coeffs_.resize(n, coefficients{});
    write_user_calibration_coeffs_.resize(n, coefficients{});
}

void client::channel_chip_id_received_callback(std::uint8_t channel, std::uint16_t chip_id) {
    // Answers for channels beyond the reported count are ignored.
    if (channel >= chip_ids_.size()) {
        return;
    }
    chip_ids_[channel] = chip_id;
    // channel_count_ still holds the reported count here: with 3 channels, the answer for channel
    // 1 requests 2, and the answer for 2 ends the scan.
    if (channel + 1 < channel_count_) {
        request_chip_id(static_cast<std::uint8_t>(channel + 1));
        return;
    }
    keep_channels();
    // If every channel reported 255, nothing is left and the sensor is refused.
    if (channel_count_ == 0) {
        refuse_empty_sensor();
        return;
    }
    resize_channels();
    for (std::uint8_t i = 0; i < channel_count_; ++i) {
        channel_names_[i] = protocol::api_v1::get_channel_name(product_name_, i, chip_ids_[i]);
    }
    // There are two calibration paths: simple calibration reads per-channel data only from
    // simple-calibration channels, while the other path reads numbered slots shared through
    // calibration layouts.
    has_simple_calibration_ = protocol::has_simple_calibration(chip_ids_);
    if (has_simple_calibration_) {
        calibration_layouts_ = protocol::make_calibration_layout(chip_ids_, true);
        // Only the first simple channel is requested here; the calibration callback then walks to
        // the later ones.
        for (std::uint8_t i = 0; i < channel_count_; ++i) {
            if (protocol::is_simple_calibration_channel(chip_ids_[i])) {
                request_calibration(i);
                return;
            }
        }
        // With no such channel the calibration step is skipped and user calibration starts
        // directly at kept channel 0.
        MORVEX_LOG(warning, "has simple calibration, but lacks simple calibration channels");
        user_calibration_scan_pending_ = false;
        user_calibration_channel_ = 0;
        request_user_calibration(0);
        return;
    }
    calibration_layouts_ = protocol::make_calibration_layout(chip_ids_, false);
    // A set counts slots shared by several layouts once: layouts {first 0, count 2} and {first 1,
    // count 2} give slots {0, 1, 2}, so the count is 3.
    std::set<unsigned> slots;
    for (std::size_t i = 0; i < calibration_layouts_.size(); ++i) {
        const auto& layout = calibration_layouts_[i];
        for (unsigned k = 0; k < layout.slot_count; ++k) {
            slots.insert(layout.first_slot + k);
        }
        if (layout.slot_count > 0) {
            // Each channel's calibration is sized slot_count times slot_size and zero-filled, for
            // example 2 slots of 16 bytes give 32 zero bytes.
            calibrations_[i].assign(static_cast<std::size_t>(layout.slot_count) * layout.slot_size, 0);
        }
    }
    calibration_slot_count_ = static_cast<std::uint8_t>(slots.size());
    calibration_slots_.assign(calibration_slot_count_, {});
    MORVEX_LOG(info, "client with serial_number({}) initialized with chip ids({::#06x})", loggable_text(serial_number_),
               chip_ids_);
    // Slots are requested from 0 up to the count minus one, one per answer.
    if (calibration_slot_count_ > 0) {
        request_calibration(0);
    } else {
        user_calibration_scan_pending_ = false;
        user_calibration_channel_ = 0;
        request_user_calibration(0);
    }
}

void client::channel_calibration_received_callback(std::uint8_t index, const std::vector<std::uint8_t>& bytes) {
    if (has_simple_calibration_) {
        // On the simple path the answer carries the sensor's index, which is mapped back to a kept
        // channel.
        const auto channel = kept_index(device_channels_, index);
        if (!channel) {
            return;
        }
        calibrations_[*channel] = bytes;
        // The chain continues with the next simple-calibration channel after this one; when none
        // is left, calibration is complete.
        for (std::size_t next = *channel + 1; next < channel_count_; ++next) {
            if (protocol::is_simple_calibration_channel(chip_ids_[next])) {
                request_calibration(static_cast<std::uint8_t>(next));
                return;
            }
        }
        MORVEX_LOG(trace, "client with serial_number({}) has received all calibration data",
                   loggable_text(serial_number_));
        after_calibration();
        return;
    }
    // Slot answers outside the counted range are ignored.
    if (index >= calibration_slot_count_) {
        return;
    }
    warn_on_slot_length(index, bytes.size());
    calibration_slots_[index] = bytes;
    if (index + 1 < calibration_slot_count_) {
        request_calibration(static_cast<std::uint8_t>(index + 1));
        return;
    }
    MORVEX_LOG(trace, "client with serial_number({}) has received all calibration data", loggable_text(serial_number_));
    for (std::size_t i = 0; i < calibration_layouts_.size(); ++i) {
        const auto& layout = calibration_layouts_[i];
        for (unsigned k = 0; k < layout.slot_count; ++k) {
            const std::size_t slot = layout.first_slot + k;
            if (slot >= calibration_slots_.size()) {
                continue;
            }
            // Each slot keeps its own place, whatever the sensor sent: a short slot leaves the rest of
            // its place zero, a long one is cut, so neither shifts the slots behind it.
            const auto& source = calibration_slots_[slot];
            // Example: with slot_size 16 and k = 1, the slot fills bytes 16 to 31; a 20-byte
            // answer contributes its first 16 bytes.
            const std::size_t offset = static_cast<std::size_t>(k) * layout.slot_size;
            const std::size_t kept = std::min<std::size_t>(source.size(), layout.slot_size);
            auto& target = calibrations_[i];
            // The target size bounds the copy as well, so a layout whose slots overrun its
            // channel's buffer writes nothing past the end.
            for (std::size_t b = 0; b < kept && offset + b < target.size(); ++b) {
                target[offset + b] = source[b];
            }
        }
    }
    after_calibration();
}

// A slot of another length than its chips expect is kept as far as it fits; said once per read.
void client::warn_on_slot_length(std::uint8_t index, std::size_t received) const {
    // Only the first layout that reads this slot and expects another size is logged; the return
    // skips any other layouts sharing the slot.
    for (const auto& layout : calibration_layouts_) {
        const bool reads_slot =
            layout.slot_count > 0 && index >= layout.first_slot && index < layout.first_slot + layout.slot_count;
        if (reads_slot && received != layout.slot_size) {
            MORVEX_LOG(warning,
                       "client with serial_number({}) calibration slot({}) has size({}) instead of ({}): keeping the "
                       "bytes that fit",
                       loggable_text(serial_number_), index, received, layout.slot_size);
            return;
        }
    }
}

void client::after_calibration() {
    // A pending scan restarts at channel 0, a known user calibration resumes at
    // user_calibration_channel_, and otherwise raw reading starts at once.
    if (user_calibration_scan_pending_) {
        user_calibration_channel_ = 0;
        scan_user_calibration();
    } else if (has_user_calibration_) {
        scan_user_calibration();
    } else {
        MORVEX_LOG(trace, "client with serial_number({}) is getting data", loggable_text(serial_number_));
        request_raw(0);
    }
}

void client::scan_user_calibration() {
    user_calibration_scan_pending_ = false;
    // Starts at user_calibration_channel_ and requests the first supported channel; the answer's
    // callback continues the chain.
    for (std::size_t c = user_calibration_channel_; c < channel_count_; ++c) {
        if (user_calibration_supported_[c]) {
            MORVEX_LOG(trace, "client with serial_number({}) is getting user calibration for channel({})",
                       loggable_text(serial_number_), c);
            request_user_calibration(static_cast<std::uint8_t>(c));
            return;
        }
    }
    MORVEX_LOG(trace, "client with serial_number({}) has no channel with user calibration",
               loggable_text(serial_number_));
    // With no supported channel this method finishes initialisation itself. Both init calls return
    // at once once their flag is set.
    init_virtual_channels();
    init_channels_details();
    MORVEX_LOG(trace, "client with serial_number({}) is getting data", loggable_text(serial_number_));
    request_raw(0);
}

void client::channel_user_calibration_received_callback(std::uint8_t device_channel, bool supported,
                                                        const protocol::point_array& points) {
    // Answers for dropped or unknown channels are ignored and end the chain.
    const auto found = kept_index(device_channels_, device_channel);
    if (!found) {
        return;
    }
    const std::uint8_t channel = *found;
    user_calibration_supported_[channel] = supported;
    user_calibration_points_[channel] = points;
    // Later channels still hold their initial true until answered, so on the first scan each of
    // them is asked in turn.
    for (std::size_t c = channel + 1; c < channel_count_; ++c) {
        if (user_calibration_supported_[c]) {
            MORVEX_LOG(trace, "client with serial_number({}) is getting user calibration for channel({})",
                       loggable_text(serial_number_), c);
            request_user_calibration(static_cast<std::uint8_t>(c));
            return;
        }
    }
    // This runs on the first completed scan only. It records whether any channel supports user
    // calibration and the first one that does, and start_get_data begins each later pass there.
    if (!user_calibration_initialized_) {
        for (std::size_t c = 0; c < channel_count_; ++c) {
            if (user_calibration_supported_[c]) {
                has_user_calibration_ = true;
                user_calibration_channel_ = static_cast<std::uint8_t>(c);
                break;
            }
        }
        user_calibration_initialized_ = true;
    }
    if (has_user_calibration_) {
        MORVEX_LOG(trace, "client with serial_number({}) has received all user calibration data",
                   loggable_text(serial_number_));
    } else {
        MORVEX_LOG(trace, "client with serial_number({}) has no user calibration", loggable_text(serial_number_));
    }
    init_virtual_channels();
    init_channels_details();
    // Virtual names are rebuilt on every completed scan, with indices after the real ones: with 3
    // real channels the first virtual channel is named as index 3.
    virtual_channel_names_.resize(virtual_channel_count_);
    for (std::size_t i = 0; i < virtual_channel_count_; ++i) {
        virtual_channel_names_[i] = protocol::api_v1::get_channel_name(
            product_name_, static_cast<std::uint8_t>(channel_count_ + i), virtual_chip_ids_[i]);
    }
    MORVEX_LOG(trace, "client with serial_number({}) is getting data", loggable_text(serial_number_));
    request_raw(0);
}

void client::init_virtual_channels() {
    if (virtual_channels_initialized_) {
        return;
    }
    // Virtual channels are built twice, once over the raw quantities and once over the calibrated
    // ones, so each set gets its own updaters; only the first call's chip ids set
    // virtual_channel_count_.
    protocol::init_virtual_channels(chip_ids_, user_calibration_supported_, quantities_, virtual_chip_ids_,
                                    virtual_user_calibration_, virtual_quantities_, virtual_updaters_,
                                    sea_level_pressure_);
    protocol::init_virtual_channels(chip_ids_, user_calibration_supported_, calibrated_quantities_,
                                    calibrated_virtual_chip_ids_, virtual_user_calibration_,
                                    calibrated_virtual_quantities_, calibrated_virtual_updaters_, sea_level_pressure_);
    virtual_channels_initialized_ = true;
    // The flag is set before the count is read, so later calls neither rebuild the updaters nor
    // change the count.
    virtual_channel_count_ = static_cast<std::uint8_t>(virtual_chip_ids_.size());
    MORVEX_LOG(info, "client with serial_number({}) automatically created {} virtual channels",
               loggable_text(serial_number_), virtual_channel_count_);
}

void client::init_channels_details() {
    if (channels_details_initialized_) {
        return;
    }
    channel_internal_.assign(channel_count_, false);
    virtual_channel_internal_.assign(virtual_channel_count_, false);
    // Positions hold the real channels first and then the virtual ones at channel_count_ + i,
    // which is how device_to_json reads them.
    channel_positions_.assign(static_cast<std::size_t>(channel_count_) + virtual_channel_count_, 0);
    for (std::uint8_t i = 0; i < channel_count_; ++i) {
        const auto info = protocol::api_v1::get_channel_info(product_name_, i, chip_ids_[i]);
        channel_internal_[i] = info.is_internal;
        channel_positions_[i] = info.index;
    }
    for (std::size_t i = 0; i < virtual_channel_count_; ++i) {
        const auto index = static_cast<std::uint8_t>(channel_count_ + i);
        const auto info = protocol::api_v1::get_channel_info(product_name_, index, virtual_chip_ids_[i]);
        virtual_channel_internal_[i] = info.is_internal;
        channel_positions_[channel_count_ + i] = info.index;
    }
    channels_details_initialized_ = true;
}

void client::get_data() {
    if (!ready_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number_));
        return;
    }
    // A second request during a pass is dropped; the log line is left out when halvorn_device_ is
    // set.
    if (getting_data_) {
        if (!halvorn_device_) {
            MORVEX_LOG(debug, "client with serial_number({}) is already getting data: skipping...",
                       loggable_text(serial_number_));
        }
        return;
    }
    // While a user calibration write is in progress, the request is only recorded in
    // get_data_requested_ and no pass starts.
    if (user_calibration_in_progress_) {
        MORVEX_LOG(debug,
                   "client with serial_number({}) set_user_calibration is in progress: requesting get_data after...",
                   loggable_text(serial_number_));
        get_data_requested_ = true;
        return;
    }
    start_get_data();
}

void client::start_get_data() {
    // getting_data_ stays true until finish_pass, which blocks overlapping passes.
    getting_data_ = true;
    MORVEX_LOG(trace, "client with serial_number({}) get data started", loggable_text(serial_number_));
    // With user calibration, a pass first rereads it from the recorded channel, and that chain
    // ends in request_raw(0).
    if (has_user_calibration_) {
        request_user_calibration(user_calibration_channel_);
    } else {
        request_raw(0);
    }
}

void client::channel_raw_received_callback(std::uint8_t device_channel, const std::vector<std::uint8_t>& bytes) {
    const auto found = kept_index(device_channels_, device_channel);
    if (!found) {
        return;
    }
    const std::uint8_t channel = *found;
    auto& quantities = *quantities_;
    auto& calibrated = *calibrated_quantities_;
    const auto& calibration = calibrations_[channel];
    if (!protocol::conv_raw(quantities[channel], chip_ids_[channel], bytes.data(), clamp_size(bytes.size()),
                            calibration.data(), clamp_size(calibration.size()))) {
        MORVEX_LOG(trace, "unable to convert raw data for channel({}) and chip_id({}) for client with serial_number({})",
                   channel, chip_ids_[channel], loggable_text(serial_number_));
    }
    // Unsupported channels copy the raw quantity, so calibrated_quantities_ holds a value for
    // every channel.
    if (user_calibration_supported_[channel]) {
        protocol::apply_calibration(calibrated[channel], quantities[channel], user_calibration_points_[channel]);
    } else {
        calibrated[channel] = quantities[channel];
    }
    // Raw readings are chained one channel at a time; only the last channel's answer goes on to
    // finish the pass.
    if (channel + 1 < channel_count_) {
        request_raw(static_cast<std::uint8_t>(channel + 1));
        return;
    }
    MORVEX_LOG(trace, "client with serial_number({}) has received all raw data", loggable_text(serial_number_));
    for (std::size_t i = 0; i < channel_count_; ++i) {
        MORVEX_LOG(trace, "\tchannel {}: quantity {}", i, protocol::to_string(quantities[i]));
        if (user_calibration_supported_[i]) {
            MORVEX_LOG(trace, "\tchannel {}: user calibration quantity {}", i, protocol::to_string(calibrated[i]));
        }
    }
    // Virtual updaters run only after every real channel of the pass has been converted. The
    // calibrated updater runs only where the virtual channel has user calibration and a matching
    // updater exists.
    for (std::size_t i = 0; i < virtual_updaters_.size(); ++i) {
        virtual_updaters_[i]();
        MORVEX_LOG(trace, "\tvirtual channel {}: quantity {}", i, protocol::to_string(virtual_quantities_->at(i)));
        if (i < virtual_user_calibration_.size() && virtual_user_calibration_[i] &&
            i < calibrated_virtual_updaters_.size()) {
            calibrated_virtual_updaters_[i]();
            MORVEX_LOG(trace, "\tvirtual channel {}: user calibration quantity {}", i,
                       protocol::to_string(calibrated_virtual_quantities_->at(i)));
        }
    }
    finish_pass();
}

void client::finish_pass() {
    // ready_ is set before device_to_json, which would otherwise return empty objects for a client
    // that is not yet ready.
    if (!ready_) {
        ready_ = true;
        nlohmann::json device;
        nlohmann::json exhaustive_device;
        nlohmann::json product;
        nlohmann::json exhaustive_product;
        device_to_json(device, exhaustive_device);
        product_to_json(product, exhaustive_product);
        vault_.add_device(serial_number_, usb_interface_tag, model_, device, product, exhaustive_device,
                          exhaustive_product);
        MORVEX_LOG(trace, "device: {}", device.dump(4, ' ', false, nlohmann::json::error_handler_t::replace));
        MORVEX_LOG(info, "client with serial_number({}) has received all information required and is now ready to use",
                   loggable_text(serial_number_));
    } else {
        // Once ready, each pass sends only the value patches to the vault instead of whole
        // documents.
        nlohmann::json patch;
        nlohmann::json exhaustive_patch;
        device_to_json_patch(patch, exhaustive_patch);
        spent_->recycle_into(patch, exhaustive_patch);
        vault_.update_device(serial_number_, usb_interface_tag, std::move(patch), std::move(exhaustive_patch), spent_);
    }
    // Clearing getting_data_ lets the next get_data start a pass; a pending user calibration is
    // promoted only after this.
    getting_data_ = false;
    if (user_calibration_pending_) {
        promote_pending_user_calibration();
    }
}

}  // namespace morvex::device::usb
