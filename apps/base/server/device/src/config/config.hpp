#pragma once

// The service's one configuration record: every setting with its default.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace morvex::server::device {

// Every setting that the managers receive; where each lives in the configuration document and how
// it is read is listed in settings.hpp.
struct config {
    config();

    // Fills the record from a configuration document; a setting that is missing or of another
    // JSON type keeps its value. False, with nothing changed, when the record is already loaded.
    bool from_json(const nlohmann::json& document);
    // Accepts the values held as the loaded ones.
    void skip_load();
    // One line for the logs; the password always shows as "****".
    std::string to_string() const;

    bool is_loaded = false;

    std::uint32_t http_port = 11395;

    std::size_t timer_max_number_drifts = 10;
    std::chrono::milliseconds timer_min_interval{1};

    std::chrono::milliseconds sleep_awake_duration{2000};
    std::chrono::milliseconds sleep_update_interval{100};

    std::chrono::milliseconds mqtt_update_interval{500};
    std::string mqtt_clients_file = "morvex-mqtt-clients-config.json";
    std::int32_t mqtt_clients_qos = 0;
    bool mqtt_clients_retain = true;
    bool mqtt_clients_defaults_clean_session = true;
    std::string mqtt_clients_defaults_host = "localhost";
    std::chrono::seconds mqtt_clients_defaults_keep_alive{60};
    std::int32_t mqtt_clients_defaults_port = 1883;
    std::int32_t mqtt_clients_defaults_protocol_version = 4;
    bool mqtt_clients_defaults_ssl = false;
    bool mqtt_clients_defaults_reconnect_enable = true;
    std::chrono::milliseconds mqtt_clients_defaults_reconnect_min_delay{1000};
    std::chrono::milliseconds mqtt_clients_defaults_reconnect_max_delay{60000};
    std::string mqtt_clients_defaults_username;
    std::string mqtt_clients_defaults_password;

    std::uint32_t veskonet_udp_port = 10395;
    std::chrono::milliseconds veskonet_server_detection_interval{5000};
    std::chrono::milliseconds veskonet_client_list_interval{1000};
    std::uint32_t veskonet_reconnect_backoff_factor = 2;
    std::chrono::milliseconds veskonet_reconnect_backoff_max{300000};
    std::chrono::milliseconds veskonet_ping_interval{200};
    std::chrono::milliseconds veskonet_max_pong_response_timeout{500};
    std::chrono::milliseconds veskonet_data_interval{30};
    bool veskonet_enable_udp_scan = true;
    std::string veskonet_clients_file = "morvex-veskonet-clients-config.json";

    std::uint32_t usb_client_max_retry = 3;
    std::chrono::milliseconds usb_client_polling_interval{100};
    std::chrono::milliseconds usb_client_halvorn_timeout{1000};
    std::chrono::milliseconds usb_client_timeout{50};
    std::chrono::milliseconds usb_detection_interval{500};
    std::chrono::milliseconds usb_detection_details_interval{50};
    std::chrono::microseconds usb_libusb_events_processing_timeout{0};
    std::chrono::milliseconds usb_libusb_interval{25};
    std::chrono::milliseconds usb_libusb_max_duration{20};
    bool usb_kvn380_enable = false;

    bool sim_enable = true;
    std::chrono::milliseconds sim_manager_interval{500};
    std::chrono::milliseconds sim_tick_interval{25};
    std::chrono::milliseconds sim_publish_interval{50};
    std::uint32_t sim_noise_harmonics = 8;
    double sim_noise_fast_ratio = 0.2;
    std::chrono::milliseconds sim_noise_slow_period{30000};
    nlohmann::json sim_devices;

    std::string default_temperature_unit = "celsius";
    std::string default_pressure_unit = "kpa";
    std::string default_frequency_unit = "mhz";
    std::string default_voltage_unit = "volt";
    std::string default_current_unit = "amp";
    std::string default_power_unit = "watt";
    std::string default_length_unit = "sensor_default";
    std::string default_concentration_unit = "sensor_default";
    std::string default_relative_humidity_unit = "rh";
    std::string default_light_intensity_unit = "sensor_default";
    double default_sea_level_pressure = 101325.0;

    bool logs_enable_debug = false;
    bool logs_enable_trace = false;
};

// The record's configuration document: every setting at its pointer and nothing else. The JSON
// library's conversion hook, so a record converts to a JSON value directly.
void to_json(nlohmann::json& document, const config& record);

}  // namespace morvex::server::device
