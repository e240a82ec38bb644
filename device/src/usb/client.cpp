/*
 * Drives one USB device through a protocol client that the shared context creates and registers.
 * start records the USB information and derived capability flags, registers the protocol handlers
 * once, then initialises the protocol client with a device handle or a transport and starts it.
 * stop removes the device from the vault, resets all per-connection state, and stops the protocol
 * client, after which the client can be started again. started_ gates repeated starts and stops,
 * and every handler checks it at call time.
 */
#include "morvex/device/usb/client.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/protocol/usb/client.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/utils/model_rules.hpp"

// Construction, the registration of the handlers, start, stop and reset.

namespace morvex::device::usb {

using common::loggable_text;

client::client(handle::vault::manager vault, std::shared_ptr<protocol::usb::context> context,
               milliseconds request_timeout, milliseconds polling_interval, const std::string& serial_number,
               bool halvorn_device, std::uint32_t max_retry, double sea_level_pressure)
    : vault_(std::move(vault)),
      context_(context),
      request_timeout_(request_timeout),
      polling_interval_(polling_interval),
      serial_number_(serial_number),
      halvorn_device_(halvorn_device),
      sea_level_pressure_(sea_level_pressure) {
    // The factory reads request_timeout_ and serial_number_ through `this`; the initialiser list
    // has set both before the body runs.
    protocol_client_ = context->create<protocol::usb::client>(
        [this, max_retry](std::shared_ptr<protocol::usb::context> ctx) {
            return std::make_shared<protocol::usb::client>(std::move(ctx), request_timeout_, serial_number_,
                                                           max_retry);
        });
}

client::~client() {
    // stop runs first, so the vault entry is removed and the protocol client is stopped before the
    // registry entry is considered.
    stop();
    // The context's registry is the last holder of the protocol client: a protocol client with
    // no request in flight can go now; one still stopping stays registered until the process ends.
    if (protocol_client_ && !protocol_client_->is_started()) {
        context_->remove(protocol_client_.get());
    }
}

// Returns false when no protocol client was created.
bool client::protocol_started() const { return protocol_client_ && protocol_client_->is_started(); }

bool client::start(std::shared_ptr<protocol::usb::device_handle> device, std::uint8_t bus, std::uint8_t address,
                   std::uint8_t port, const std::vector<std::uint8_t>& port_numbers, std::uint16_t vendor_id,
                   std::uint16_t product_id, const std::string& manufacturer, const std::string& product,
                   std::uint8_t firmware_version_major, std::uint8_t firmware_version_minor) {
    // This overload only packs its arguments into usb_information.
    return start(std::move(device),
                 usb_information{bus, address, port, port_numbers, vendor_id, product_id, manufacturer, product,
                                 firmware_version_major, firmware_version_minor});
}

bool client::start(std::shared_ptr<protocol::usb::device_handle> device, const usb_information& info) {
    MORVEX_ZONE_SCOPED;
    // A second start is refused without changing any state.
    if (started_) {
        MORVEX_LOG(warning, "client with serial_number({}) is already started: skipping...",
                   loggable_text(serial_number_));
        return false;
    }
    // started_ is set before initialisation because, on failure, start_with calls stop(), which
    // returns early unless started_ is true. The handlers also check started_ and so act from the
    // first event.
    started_ = true;
    set_usb_information(info);
    init_callbacks();
    // The device handle moves into the protocol client.
    return start_with(protocol_client_->init(std::move(device)));
}

bool client::start_transport(std::shared_ptr<protocol::usb::sensor_transport> transport, const usb_information& info) {
    if (started_) {
        MORVEX_LOG(warning, "client with serial_number({}) is already started: skipping...",
                   loggable_text(serial_number_));
        return false;
    }
    started_ = true;
    set_usb_information(info);
    init_callbacks();
    return start_with(protocol_client_->init_transport(std::move(transport)));
}

// Both failure paths end in stop(), which removes the device from the vault and resets the client,
// so a later start begins from clean state.
bool client::start_with(bool initialized) {
    if (!initialized) {
        MORVEX_LOG(warning, "unable to start client with serial_number({})", loggable_text(serial_number_));
        stop();
        return false;
    }
    if (!protocol_client_->start()) {
        MORVEX_LOG(warning, "client with serial({}) failed to start", loggable_text(serial_number_));
        stop();
        return false;
    }
    return true;
}

void client::set_usb_information(const usb_information& info) {
    // These flags come from the product name. reset clears them, so every start recomputes them.
    has_asc_ = protocol::has_asc_support(info.product);
    has_frc_ = protocol::has_frc_support(info.product);
    has_kz_ = protocol::has_kz_support(info.product);
    info_ = info;
    product_name_ = info.product;
    manufacturer_ = protocol::normalize_manufacturer(info.manufacturer);
    // For example, product "X" gives the model key "X/v1".
    model_ = fmt::format("{}/v1", info.product);
}

// Each handler reaches the client through a weak reference, so that a client the manager lets
// go of is freed although its protocol client keeps the handlers; and does nothing while the
// client is not started.
template <typename Handler>
auto client::guarded(const char*, Handler handler) {
    // The lambda holds a weak pointer and a copy of the handler. It takes its arguments by value,
    // so a vector argument is copied on each call. The name parameter is unused.
    return [weak = weak_from_this(), handler](auto... args) {
        MORVEX_ZONE_SCOPED;
        const auto self = weak.lock();
        if (!self || !self->started_) {
            return;
        }
        handler(*self, args...);
    };
}

void client::init_callbacks() {
    // Handlers are registered only once per client. After a stop and restart, the first set stays
    // and works again because each checks started_ when called.
    if (callbacks_initialized_) {
        return;
    }
    auto& p = *protocol_client_;
    p.set_ready_callback(guarded("ready_callback", [](client& c) {
        // The ready event opens the discovery chain by asking for the channel count; the later
        // steps follow from the received callbacks.
        c.protocol_client_->send_number_channels_command(milliseconds{0});
    }));
    p.set_number_channel_recevied_callback(guarded(
        "number_channel_recevied_callback", [](client& c, unsigned char n) { c.number_channel_recevied_callback(n); }));
    p.set_channel_chip_id_received_callback(
        guarded("channel_chip_id_received_callback", [](client& c, unsigned char ch, unsigned short chip) {
            c.channel_chip_id_received_callback(ch, chip);
        }));
    p.set_channel_calibration_received_callback(guarded(
        "channel_calibration_received_callback", [](client& c, unsigned char ch, const std::vector<unsigned char>& b) {
            c.channel_calibration_received_callback(ch, b);
        }));
    p.set_channel_user_calibration_received_callback(
        guarded("channel_user_calibration_received_callback",
                [](client& c, unsigned char ch, bool supported, const protocol::point_array& points) {
                    c.channel_user_calibration_received_callback(ch, supported, points);
                }));
    p.set_channel_raw_received_callback(guarded(
        "channel_raw_received_callback", [](client& c, unsigned char ch, const std::vector<unsigned char>& b) {
            c.channel_raw_received_callback(ch, b);
        }));
    // A device that becomes unavailable stops the client, which also removes it from the vault.
    p.set_unavailable_callback(guarded("unavailable_callback", [](client& c) { c.stop(); }));
    p.set_kvn140_get_asc_received_callback(guarded("kvn140_asc_received_callback", [](client& c, bool enabled) {
        c.asc_enabled_ = enabled;
        MORVEX_LOG(trace, "kvn140 asc({}) get received for serial({})", c.asc_enabled_,
                   loggable_text(c.serial_number_));
    }));
    p.set_kvn140_get_asc_failed_callback(guarded("kvn140_asc_failed_callback", [](client& c) {
        // Firmware that refuses the read keeps being measured; only its ASC state stays unknown.
        if (c.asc_polling_) {
            c.asc_polling_ = false;
            MORVEX_LOG(info, "client with serial_number({}) does not answer asc reads: asc polling stopped",
                       loggable_text(c.serial_number_));
        }
    }));
    p.set_kvn140_set_asc_sent_callback(guarded("kvn140_asc_sent_callback", [](client& c, bool enabled) {
        c.asc_enabled_ = enabled;
        MORVEX_LOG(info, "kvn140 asc({}) has been set for serial({})", c.asc_enabled_,
                   loggable_text(c.serial_number_));
    }));
    p.set_kvn140_set_frc_sent_callback(guarded("kvn140_frc_sent_callback", [](client& c, int value) {
        MORVEX_LOG(info, "kvn140 frc({}) has been set for serial({})", value, loggable_text(c.serial_number_));
    }));
    p.set_kvn280_set_kz_sent_callback(guarded("kvn280_kz_sent_callback", [](client& c, int value) {
        c.kz_sent(value);
    }));
    p.set_legacy_user_calibration_sent_callback(guarded(
        "set_legacy_user_calibration_sent_callback", [](client& c, bool ok, unsigned char ch, unsigned char i) {
            c.set_legacy_user_calibration_sent_callback(ok, ch, i);
        }));
    p.set_user_calibration_points_sent_callback(guarded(
        "set_user_calibration_points_sent_callback", [](client& c, bool ok, unsigned char ch, unsigned char i) {
            c.set_user_calibration_points_sent_callback(ok, ch, i);
        }));
    p.set_user_calibration_coeffs_sent_callback(
        guarded("set_user_calibration_coeffs_sent_callback",
                [](client& c, unsigned char ch, unsigned char i) { c.set_user_calibration_coeffs_sent_callback(ch, i); }));
    // The flag is set only after every handler is in place.
    callbacks_initialized_ = true;
}

void client::stop() {
    // Stopping an unstarted client does nothing, so the destructor after a failed start, or a
    // repeated stop, only logs.
    if (!started_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not started: skipping...", loggable_text(serial_number_));
        return;
    }
    // remove_device is a callable that may be empty, so it is checked before the call.
    if (vault_.remove_device) {
        vault_.remove_device(serial_number_, usb_interface_tag);
    }
    // reset clears started_ before the protocol client stops, so any handler it runs while
    // stopping returns early.
    reset();
    protocol_client_->stop();
    MORVEX_LOG(info, "client with serial_number({}) stopped", loggable_text(serial_number_));
}

void client::reset() {
    // This is logged before info_ is cleared further down.
    MORVEX_LOG(debug, "resetting client({}) last known bus({}) address({}) port({}) vendor_id({}) product_id({})",
               loggable_text(serial_number_), info_.bus, info_.address, info_.port, info_.vendor_id, info_.product_id);
    started_ = false;
    ready_ = false;
    // Per-connection flags return to their starting values. Most become false, but the pending
    // scan, asc polling and legacy calibration become true.
    user_calibration_scan_pending_ = true;
    user_calibration_initialized_ = false;
    has_user_calibration_ = false;
    has_simple_calibration_ = false;
    getting_data_ = false;
    get_data_requested_ = false;
    user_calibration_in_progress_ = false;
    user_calibration_pending_ = false;
    virtual_channels_initialized_ = false;
    channels_details_initialized_ = false;
    has_asc_ = false;
    has_frc_ = false;
    has_kz_ = false;
    asc_polling_ = true;
    info_ = {};
    product_name_.clear();
    manufacturer_.clear();
    model_.clear();
    virtual_updaters_.clear();
    calibrated_virtual_updaters_.clear();
    channel_count_ = 0;
    calibration_slot_count_ = 0;
    user_calibration_channel_ = 0;
    virtual_channel_count_ = 0;
    channel_names_.clear();
    chip_ids_.clear();
    device_channels_.clear();
    channel_internal_.clear();
    // Fresh vectors: updaters that somebody might still hold keep the old ones.
    quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    calibrated_quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    calibration_layouts_.clear();
    calibration_slots_.clear();
    calibrations_.clear();
    user_calibration_supported_.clear();
    user_calibration_points_.clear();
    pending_user_calibration_channels_.clear();
    pending_user_calibration_points_.clear();
    pending_user_calibration_coeffs_.clear();
    write_user_calibration_channels_.clear();
    write_user_calibration_points_.clear();
    write_user_calibration_coeffs_.clear();
    // Legacy user calibration is the assumed mode until the device's calibration data is read
    // again.
    legacy_user_calibration_ = true;
    virtual_channel_names_.clear();
    virtual_chip_ids_.clear();
    virtual_channel_internal_.clear();
    calibrated_virtual_chip_ids_.clear();
    virtual_user_calibration_.clear();
    virtual_quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    calibrated_virtual_quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    asc_enabled_ = false;
    // The last per-connection container, so the client holds nothing from the old connection.
    channel_positions_.clear();
}

}  // namespace morvex::device::usb
