/*
 * A USB sensor's client is shared through std::shared_ptr. It is started from the detection
 * identity in usb_information, or its ten fields passed apart, together with a device handle or a
 * transport the caller supplies. It keeps its per-sensor state in parallel vectors indexed by kept
 * channel: names, chip ids, sensor channel indices, internal flags and quantities, with a second
 * family of the same vectors for virtual channels. Each private request_* method has a matching
 * *_received_callback whose first parameter names the same channel or slot. Output reaches the
 * vault only through vault_, the same shape that add_device and update_device take.
 */
#pragma once

// The model of one USB sensor, one per serial number: it drives its protocol client through the
// initialisation reads and the measurement passes, converts and calibrates the readings, builds
// the device documents and patches for the vault, and carries out the CO2 and user-calibration
// commands. Everything runs on the USB execution thread; nothing is locked.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/protocol/calibration/layout.hpp"
#include "morvex/protocol/definitions/point.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "morvex/protocol/virtual/virtual_channels.hpp"

namespace morvex::protocol::usb {
// Only declared here: this header names each of them only inside std::shared_ptr, so their
// definitions are needed only where the client is defined.
class client;
class context;
class device_handle;
class sensor_transport;
}  // namespace morvex::protocol::usb

namespace morvex::device::usb {

// What detection reports of a device besides its handle.
struct usb_information {
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::uint8_t port = 0;
    // Unlike the single-byte port above, this holds a whole list of port numbers.
    std::vector<std::uint8_t> port_numbers;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string manufacturer;
    std::string product;
    std::uint8_t firmware_version_major = 0;
    std::uint8_t firmware_version_minor = 0;
};

// The interface tag under which USB sensors reach the vault.
inline constexpr const char* usb_interface_tag = "usbvesko";

// Always made with std::make_shared.
class client : public std::enable_shared_from_this<client> {
public:
    using milliseconds = std::chrono::milliseconds;
    using coefficients = std::array<double, 3>;

    client(handle::vault::manager vault, std::shared_ptr<protocol::usb::context> context,
           milliseconds request_timeout, milliseconds polling_interval, const std::string& serial_number,
           bool halvorn_device, std::uint32_t max_retry, double sea_level_pressure);
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // After device, its parameters are the ten fields of usb_information in the struct's order.
    bool start(std::shared_ptr<protocol::usb::device_handle> device, std::uint8_t bus, std::uint8_t address,
               std::uint8_t port, const std::vector<std::uint8_t>& port_numbers, std::uint16_t vendor_id,
               std::uint16_t product_id, const std::string& manufacturer, const std::string& product,
               std::uint8_t firmware_version_major, std::uint8_t firmware_version_minor);
    // The same with the identity in one value.
    bool start(std::shared_ptr<protocol::usb::device_handle> device, const usb_information& info);
    // The same over a transport of the caller's (the seam that tests use).
    bool start_transport(std::shared_ptr<protocol::usb::sensor_transport> transport, const usb_information& info);
    void stop();
    void reset();

    // Measurement (polling tick).
    void get_data();
    // CO2 sensor commands.
    void get_asc_enabled();
    void set_asc_enabled(bool enabled);
    void set_frc_value(std::int32_t value);
    void set_kz_value(std::int32_t value);
    // User calibration: true when the request was accepted into the pending set.
    bool set_user_calibration(const std::string& channel_name, std::uint8_t unit, const protocol::point& p0);
    // The one-, two- and three-point overloads match the three slots of coefficients; the point
    // count they carry corresponds to the given parameter of accept_user_calibration.
    bool set_user_calibration(const std::string& channel_name, std::uint8_t unit, const protocol::point& p0,
                              const protocol::point& p1);
    bool set_user_calibration(const std::string& channel_name, std::uint8_t unit, const protocol::point& p0,
                              const protocol::point& p1, const protocol::point& p2);
    bool clear_all_user_calibration();

    // Documents and patches; both outputs are overwritten.
    void device_to_json(nlohmann::json& device, nlohmann::json& exhaustive_device) const;
    // The second output of each pair is the exhaustive form, matching the separate exhaustive
    // arguments that vault::manager's add_device and update_device take.
    void device_to_json_patch(nlohmann::json& patch, nlohmann::json& exhaustive_patch) const;
    void product_to_json(nlohmann::json& product, nlohmann::json& exhaustive_product) const;

    bool started() const { return started_; }
    bool ready() const { return ready_; }
    // Whether the protocol client still runs (its stop waits for the requests in flight).
    bool protocol_started() const;
    const std::vector<std::uint16_t>& chip_ids() const { return chip_ids_; }
    // For every kept channel, the channel index on the sensor that its requests name.
    const std::vector<std::uint8_t>& device_channels() const { return device_channels_; }
    const std::vector<std::vector<std::uint8_t>>& calibrations() const { return calibrations_; }
    // Dereferences without a check; quantities_ starts as an empty vector from make_shared, so
    // this is valid from construction on as long as quantities_ is never reset to null.
    const std::vector<protocol::quantity>& quantities() const { return *quantities_; }
    bool asc_enabled() const { return asc_enabled_; }
    bool asc_polling() const { return asc_polling_; }
    bool legacy_user_calibration() const { return legacy_user_calibration_; }
    bool user_calibration_in_progress() const { return user_calibration_in_progress_; }
    bool user_calibration_pending() const { return user_calibration_pending_; }
    bool getting_data() const { return getting_data_; }
    const std::vector<protocol::point_array>& pending_user_calibration_points() const {
        return pending_user_calibration_points_;
    }
    const std::vector<coefficients>& pending_user_calibration_coeffs() const {
        return pending_user_calibration_coeffs_;
    }

private:
    bool start_with(bool initialized);
    void set_usb_information(const usb_information& info);
    void init_callbacks();
    // A member template with a deduced return type: its definition must be seen before any call,
    // so it can be called only after it is defined in the file that defines it.
    template <typename Handler>
    auto guarded(const char* zone, Handler handler);

    // Measurement pipeline.
    void number_channel_recevied_callback(std::uint8_t count);
    void channel_chip_id_received_callback(std::uint8_t channel, std::uint16_t chip_id);
    // Keyed by a calibration slot index, not a channel: the slots have their own count,
    // calibration_slot_count_, and their own storage, calibration_slots_, apart from the
    // per-channel vectors.
    void channel_calibration_received_callback(std::uint8_t index, const std::vector<std::uint8_t>& bytes);
    // The supported flag and the points land per channel in user_calibration_supported_ and
    // user_calibration_points_, whose element types match these parameters.
    void channel_user_calibration_received_callback(std::uint8_t channel, bool supported,
                                                    const protocol::point_array& points);
    void channel_raw_received_callback(std::uint8_t channel, const std::vector<std::uint8_t>& bytes);
    void keep_channels();
    void resize_channels();
    void warn_on_slot_length(std::uint8_t index, std::size_t received) const;
    void after_calibration();
    void scan_user_calibration();
    void start_get_data();
    void finish_pass();
    void init_virtual_channels();
    void init_channels_details();
    void request_chip_id(std::uint8_t channel);
    void request_calibration(std::uint8_t index);
    void request_user_calibration(std::uint8_t channel);
    void request_raw(std::uint8_t channel);
    // Fails the start of a sensor whose channel list is empty.
    void refuse_empty_sensor();

    // User calibration.
    bool accept_user_calibration(const std::string& channel_name, std::uint8_t unit,
                                 const protocol::point_array& points, std::size_t given);
    bool promote_pending_user_calibration();
    bool start_user_calibration_write();
    void send_user_calibration_point(std::uint8_t channel, std::uint8_t index);
    void channel_write_done(std::uint8_t channel);
    // The legacy and point-write callbacks carry an ok flag for the write they confirm.
    void set_legacy_user_calibration_sent_callback(bool ok, std::uint8_t channel, std::uint8_t index);
    void set_user_calibration_points_sent_callback(bool ok, std::uint8_t channel, std::uint8_t index);
    // Unlike the two callbacks above, it receives no success flag, only the channel and index of
    // the coefficient written.
    void set_user_calibration_coeffs_sent_callback(std::uint8_t channel, std::uint8_t index);

    void kz_sent(std::int32_t value);

    // Documents.
    nlohmann::json display_value(const protocol::quantity& q, std::chrono::system_clock::time_point t) const;
    nlohmann::json user_calibration_json(std::size_t channel) const;
    nlohmann::json device_head() const;

    // A copy of the handle: its vault member is a shared pointer, so this copy keeps the vault
    // alive while the client exists, and each callback in it holds its own share.
    handle::vault::manager vault_;
    // The vault hands this sensor's applied patches back here; the next ones reuse them.
    std::shared_ptr<handle::spent_patches> spent_ = std::make_shared<handle::spent_patches>();
    std::shared_ptr<protocol::usb::context> context_;
    milliseconds request_timeout_;
    milliseconds polling_interval_;
    std::string serial_number_;
    bool halvorn_device_;
    double sea_level_pressure_;
    std::shared_ptr<protocol::usb::client> protocol_client_;
    bool callbacks_initialized_ = false;
    bool started_ = false;
    bool ready_ = false;
    // Starts true, as do asc_polling_ and legacy_user_calibration_; every other state flag starts
    // false.
    bool user_calibration_scan_pending_ = true;
    bool user_calibration_initialized_ = false;
    bool has_user_calibration_ = false;
    bool has_simple_calibration_ = false;
    bool getting_data_ = false;
    bool get_data_requested_ = false;
    bool user_calibration_in_progress_ = false;
    bool user_calibration_pending_ = false;
    bool virtual_channels_initialized_ = false;
    bool channels_details_initialized_ = false;
    bool has_asc_ = false;
    bool has_frc_ = false;
    bool has_kz_ = false;
    bool asc_polling_ = true;
    usb_information info_;
    std::string product_name_;
    std::string manufacturer_;
    std::string model_;
    std::uint8_t channel_count_ = 0;
    std::vector<std::string> channel_names_;
    std::vector<std::uint16_t> chip_ids_;
    std::vector<std::uint8_t> device_channels_;
    std::vector<bool> channel_internal_;
    // Raw and calibrated values are kept as separate shared vectors, each created empty here so
    // that neither is null before the first reading.
    protocol::shared_quantities quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    protocol::shared_quantities calibrated_quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    // Holds the calibration layouts, kept beside the raw slot bytes in calibration_slots_ and the
    // per-channel calibration bytes that calibrations() returns.
    std::vector<protocol::calibration_layout> calibration_layouts_;
    std::uint8_t calibration_slot_count_ = 0;
    std::vector<std::vector<std::uint8_t>> calibration_slots_;
    std::vector<std::vector<std::uint8_t>> calibrations_;
    std::uint8_t user_calibration_channel_ = 0;
    std::vector<bool> user_calibration_supported_;
    std::vector<protocol::point_array> user_calibration_points_;
    // The pending and write sets have the same shape: a per-channel flag, a point_array and a
    // coefficients triple per channel. A set can therefore be carried over into the other whole,
    // as promote_pending_user_calibration and start_user_calibration_write sit between them.
    std::vector<bool> pending_user_calibration_channels_;
    std::vector<protocol::point_array> pending_user_calibration_points_;
    std::vector<coefficients> pending_user_calibration_coeffs_;
    bool legacy_user_calibration_ = true;
    std::vector<bool> write_user_calibration_channels_;
    std::vector<protocol::point_array> write_user_calibration_points_;
    std::vector<coefficients> write_user_calibration_coeffs_;
    std::uint8_t virtual_channel_count_ = 0;
    std::vector<std::string> virtual_channel_names_;
    std::vector<std::uint16_t> virtual_chip_ids_;
    std::vector<bool> virtual_channel_internal_;
    // Virtual chip ids come in two lists, one for virtual_quantities_ and one for
    // calibrated_virtual_quantities_, each with its own updater list below.
    std::vector<std::uint16_t> calibrated_virtual_chip_ids_;
    std::vector<bool> virtual_user_calibration_;
    protocol::shared_quantities virtual_quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    protocol::shared_quantities calibrated_virtual_quantities_ = std::make_shared<std::vector<protocol::quantity>>();
    // One updater list per virtual quantity set; the updaters are of protocol::updater type,
    // distinct from the std::function updaters of the simulated client.
    std::vector<protocol::updater> virtual_updaters_;
    std::vector<protocol::updater> calibrated_virtual_updaters_;
    bool asc_enabled_ = false;
    std::vector<std::uint16_t> channel_positions_;
};

}  // namespace morvex::device::usb
