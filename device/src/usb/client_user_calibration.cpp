/*
 * Requests move from the pending_* arrays into the write_* arrays, and then go to the device as a
 * chain of send-and-callback steps. accept_user_calibration and clear_all_user_calibration fill
 * the pending arrays for a channel, with the points converted to the channel's default unit and
 * their coefficients computed at once. promote_pending_user_calibration copies the pending arrays
 * into the write arrays and clears the pending flags. start_user_calibration_write then sends
 * point 0 of the lowest flagged channel. Each sent callback sends the next step, and
 * channel_write_done moves to the next flagged channel in ascending order. When no flagged channel
 * is left, the chain ends and user_calibration_in_progress_ is cleared again.
 */
#include <algorithm>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/protocol/calibration/user_calibration.hpp"
#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "morvex/protocol/usb/client.hpp"

// Setting and clearing the user calibration of channels: requests wait in the pending set while
// a pass or a write chain runs, and are written one point or coefficient at a time, in the
// legacy family until it fails once and in the points-and-coefficients family after that.

namespace morvex::device::usb {

using common::loggable_text;
using std::chrono::milliseconds;

namespace {

// Used both for converted points and for the default-constructed array that clearing writes; only
// a, b and c of the computed result are kept.
client::coefficients coefficients_of(const protocol::point_array& points) {
    const auto c = protocol::compute_calibration_coefficients(points);
    return {c.a, c.b, c.c};
}

// Maps a device channel number back to its position in device_channels_, which is the index of the
// write_* arrays: with device_channels_ {4, 7}, device channel 7 gives 1, and an unlisted number
// gives nullopt, which every sent callback ignores.
std::optional<std::uint8_t> kept_channel(const std::vector<std::uint8_t>& device_channels, std::uint8_t device_channel) {
    const auto found = std::find(device_channels.begin(), device_channels.end(), device_channel);
    if (found == device_channels.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(found - device_channels.begin());
}

}  // namespace

bool client::set_user_calibration(const std::string& channel_name, std::uint8_t unit, const protocol::point& p0) {
    // Slots past the given count are never converted, so they reach the device as default points.
    return accept_user_calibration(channel_name, unit, {p0, protocol::point{}, protocol::point{}}, 1);
}

bool client::set_user_calibration(const std::string& channel_name, std::uint8_t unit, const protocol::point& p0,
                                  const protocol::point& p1) {
    return accept_user_calibration(channel_name, unit, {p0, p1, protocol::point{}}, 2);
}

bool client::set_user_calibration(const std::string& channel_name, std::uint8_t unit, const protocol::point& p0,
                                  const protocol::point& p1, const protocol::point& p2) {
    return accept_user_calibration(channel_name, unit, {p0, p1, p2}, 3);
}

// Returns false and leaves the pending set unchanged when the client is not ready, the name is
// unknown, the channel has no user calibration or any point fails to convert. True means queued,
// not written.
bool client::accept_user_calibration(const std::string& channel_name, std::uint8_t unit,
                                     const protocol::point_array& points, std::size_t given) {
    if (!ready_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number_));
        return false;
    }
    const auto found = std::find(channel_names_.begin(), channel_names_.end(), channel_name);
    if (found == channel_names_.end()) {
        MORVEX_LOG(warning, "client with serial_number({}) channel_name({}) not found: skipping...",
                   loggable_text(serial_number_), loggable_text(channel_name));
        return false;
    }
    // A position in channel_names_ is the channel index shared by user_calibration_supported_,
    // chip_ids_ and the pending and write arrays.
    const auto channel = static_cast<std::size_t>(found - channel_names_.begin());
    if (!user_calibration_supported_[channel]) {
        MORVEX_LOG(warning, "client with serial_number({}) channel_name({}) does not support user calibration: skipping...",
                   loggable_text(serial_number_), loggable_text(channel_name));
        return false;
    }
    const protocol::unit source = static_cast<protocol::unit>(static_cast<std::int8_t>(unit));
    // Points are stored and sent in the channel's default unit, chosen by its chip id, whatever
    // unit the caller gave.
    const protocol::unit target = protocol::get_default_unit(chip_ids_[channel]);
    protocol::point_array converted{};
    for (std::size_t k = 0; k < given; ++k) {
        // Points already in the channel's unit pass as they are, as values do: only a real
        // change of unit can refuse them (relative humidity has no converter at all).
        if (source == target && points[k].is_valid()) {
            converted[k] = points[k];
            continue;
        }
        // One refused point drops the whole request, including the points already converted before
        // it.
        if (!protocol::convert_point(converted[k], points[k], source, target, false)) {
            MORVEX_LOG(warning, "client with serial_number({}) failed to convert point {} for channel_name({})",
                       loggable_text(serial_number_), k, loggable_text(channel_name));
            return false;
        }
    }
    // The newest request for a channel replaces the older one that has not been promoted yet; only
    // a warning records the loss.
    if (pending_user_calibration_channels_[channel]) {
        MORVEX_LOG(warning, "client with serial_number({}) discarding previous pending set_user_calibration for channel_name({})",
                   loggable_text(serial_number_), loggable_text(channel_name));
    }
    pending_user_calibration_channels_[channel] = true;
    user_calibration_pending_ = true;
    pending_user_calibration_points_[channel] = converted;
    // The coefficients are computed now from the converted points, so the later write sends points
    // and coefficients that come from the same data.
    pending_user_calibration_coeffs_[channel] = coefficients_of(converted);
    // When a data request or a write chain is running, the request only waits; channel_write_done
    // promotes it when a chain ends.
    if (!getting_data_ && !user_calibration_in_progress_) {
        promote_pending_user_calibration();
    }
    return true;
}

bool client::clear_all_user_calibration() {
    if (!ready_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number_));
        return false;
    }
    bool any = false;
    const protocol::point_array unset{};
    // Every supported channel is queued with default points, and a pending request on it is
    // replaced, as for a single channel.
    for (std::size_t channel = 0; channel < channel_count_; ++channel) {
        if (!user_calibration_supported_[channel]) {
            continue;
        }
        if (pending_user_calibration_channels_[channel]) {
            MORVEX_LOG(warning,
                       "client with serial_number({}) discarding previous pending set_user_calibration for channel_index({})",
                       loggable_text(serial_number_), channel);
        }
        pending_user_calibration_channels_[channel] = true;
        pending_user_calibration_points_[channel] = unset;
        pending_user_calibration_coeffs_[channel] = coefficients_of(unset);
        any = true;
    }
    // No supported channel: nothing is queued and user_calibration_pending_ keeps its value.
    if (!any) {
        return false;
    }
    user_calibration_pending_ = true;
    if (!getting_data_ && !user_calibration_in_progress_) {
        promote_pending_user_calibration();
    }
    return true;
}

bool client::promote_pending_user_calibration() {
    write_user_calibration_channels_ = pending_user_calibration_channels_;
    write_user_calibration_points_ = pending_user_calibration_points_;
    write_user_calibration_coeffs_ = pending_user_calibration_coeffs_;
    user_calibration_pending_ = false;
    // With the pending flags cleared, requests that arrive during this chain gather into a fresh
    // pending set; the pending points and coefficients keep their old values, but they are only
    // read for flagged channels.
    std::fill(pending_user_calibration_channels_.begin(), pending_user_calibration_channels_.end(), false);
    return start_user_calibration_write();
}

bool client::start_user_calibration_write() {
    user_calibration_in_progress_ = true;
    // Only the first flagged channel is started here; the sent callbacks carry the chain through
    // the rest.
    for (std::size_t channel = 0; channel < write_user_calibration_channels_.size(); ++channel) {
        if (write_user_calibration_channels_[channel]) {
            send_user_calibration_point(static_cast<std::uint8_t>(channel), 0);
            return true;
        }
    }
    user_calibration_in_progress_ = false;
    MORVEX_LOG(trace, "nothing to do: skipping...");
    return false;
}

void client::send_user_calibration_point(std::uint8_t channel, std::uint8_t index) {
    const auto& p = write_user_calibration_points_[channel][index];
    const std::uint8_t device_channel = device_channels_[channel];
    if (legacy_user_calibration_) {
        // The protocol client is given the device channel number, not the index; the callbacks
        // translate it back with kept_channel.
        protocol_client_->send_set_legacy_user_calibration_command(device_channel, index, p.x, p.y, milliseconds{0});
    } else {
        protocol_client_->send_set_user_calibration_points_command(device_channel, index, p.x, p.y, milliseconds{0});
    }
}

void client::channel_write_done(std::uint8_t channel) {
    write_user_calibration_channels_[channel] = false;
    // The search starts after this channel because the chain goes in ascending order, and every
    // channel before it is already done.
    for (std::size_t next = channel + 1; next < write_user_calibration_channels_.size(); ++next) {
        if (write_user_calibration_channels_[next]) {
            send_user_calibration_point(static_cast<std::uint8_t>(next), 0);
            return;
        }
    }
    user_calibration_in_progress_ = false;
    // A data request deferred during the chain runs first; in that case a pending calibration
    // stays pending and is not promoted here.
    if (get_data_requested_) {
        get_data_requested_ = false;
        start_get_data();
    } else if (user_calibration_pending_) {
        promote_pending_user_calibration();
    }
}

void client::set_legacy_user_calibration_sent_callback(bool ok, std::uint8_t device_channel, std::uint8_t index) {
    const auto channel = kept_channel(device_channels_, device_channel);
    // Completions for an unknown device channel, or that arrive when no chain is running, are
    // dropped.
    if (!channel || !user_calibration_in_progress_) {
        return;
    }
    if (!ok) {
        // A failure in this family after the switch to the newer family stops the client.
        if (!legacy_user_calibration_) {
            stop();
            return;
        }
        // The sensor knows only the newer family: this channel again from its first point.
        legacy_user_calibration_ = false;
        // This restarts the channel from point 0, whichever index failed; the flag is now off, so
        // later channels go straight to the newer family.
        const auto& p = write_user_calibration_points_[*channel][0];
        protocol_client_->send_set_user_calibration_points_command(device_channel, 0, p.x, p.y, milliseconds{0});
        return;
    }
    // Points 0 and 1 lead to the next point. After point 2 the channel is done, because the legacy
    // family sends no coefficients.
    if (index < 2) {
        send_user_calibration_point(*channel, static_cast<std::uint8_t>(index + 1));
    } else {
        channel_write_done(*channel);
    }
}

// The result flag is unnamed and not read, so the chain advances the same way after any
// completion.
void client::set_user_calibration_points_sent_callback(bool, std::uint8_t device_channel, std::uint8_t index) {
    const auto channel = kept_channel(device_channels_, device_channel);
    if (!channel || !user_calibration_in_progress_) {
        return;
    }
    // After point 2 the chain moves on to the coefficients, starting at index 0.
    if (index < 2) {
        const auto& p = write_user_calibration_points_[*channel][index + 1];
        protocol_client_->send_set_user_calibration_points_command(device_channel, static_cast<std::uint8_t>(index + 1),
                                                                   p.x, p.y, milliseconds{0});
    } else {
        protocol_client_->send_set_user_calibration_coeffs_command(
            device_channel, 0, write_user_calibration_coeffs_[*channel][0], milliseconds{0});
    }
}

void client::set_user_calibration_coeffs_sent_callback(std::uint8_t device_channel, std::uint8_t index) {
    const auto channel = kept_channel(device_channels_, device_channel);
    if (!channel || !user_calibration_in_progress_) {
        return;
    }
    // A channel in this family takes six commands: points 0, 1 and 2, then coefficients 0, 1 and
    // 2. Only the last one ends the channel.
    if (index < 2) {
        protocol_client_->send_set_user_calibration_coeffs_command(
            device_channel, static_cast<std::uint8_t>(index + 1), write_user_calibration_coeffs_[*channel][index + 1],
            milliseconds{0});
    } else {
        channel_write_done(*channel);
    }
}

}  // namespace morvex::device::usb
