/*
 * Describes each configuration setting once, as a name, a JSON pointer and a read kind paired with
 * the record field it fills, so reading, writing and logging all walk one list. for_each_setting
 * hands each pair to a visitor: the reader picks its check by field type and, for numbers,
 * requires the value to fit both the field and the kind; the writer puts each field at its
 * pointer; the text writer prints each name with its value. Adding a setting means adding a field
 * with its default to config and one visit line here.
 */
#pragma once

// The table of settings: for each field of the record, its name, its JSON pointer and the kind of
// JSON value it is read as. Conversions walk this table; the record itself holds the defaults.

#include <type_traits>

#include "config/config.hpp"

namespace morvex::server::device {

// The kind of JSON value a setting accepts and the type the number is converted to on reading.
enum class read_as {
    int_number,       // any number, converted to int
    unsigned_number,  // any number, converted to unsigned 32-bit
    size_number,      // any number, converted to size
    long_number,      // any number, converted to signed 64-bit
    double_number,    // any number, converted to double
    // For these three kinds the reader goes by the field's type and ignores the kind; a number
    // field given one of them is never read, since in_range then returns false.
    boolean,
    string,
    object,
};

struct setting {
    // Printed in the log line, and compared with password_setting to decide whether the value is
    // masked.
    const char* name;
    // Read from and written to as a JSON pointer; writing creates each object on the path, so
    // pointers must stay distinct or one setting overwrites another.
    const char* pointer;
    read_as kind;
};

// Calls visit(setting, field) for every setting, in the record's order. Record is config or
// const config.
template <typename Record, typename Visitor>
    requires std::is_same_v<std::remove_const_t<Record>, config>
void for_each_setting(Record& r, Visitor&& visit) {
    using k = read_as;
    // The field is unsigned 32-bit but the kind is int, so a value must fit both: 0 to 2147483647;
    // 2147483648 or -1 leaves the default 11395.
    visit(setting{"http_port", "/service/http/port", k::int_number}, r.http_port);
    // Read as size, so a negative count is refused and the default 10 kept.
    visit(setting{"timer_max_number_drifts", "/service/timer/max_number_drifts", k::size_number},
          r.timer_max_number_drifts);
    // Durations read as unsigned take 0 to 4294967295 counts of their own unit; a float is
    // truncated, so 2.9 here gives 2 ms.
    visit(setting{"timer_min_interval", "/service/timer/min_interval", k::unsigned_number}, r.timer_min_interval);
    visit(setting{"sleep_awake_duration", "/service/sleep/awake_duration", k::unsigned_number},
          r.sleep_awake_duration);
    visit(setting{"sleep_update_interval", "/service/sleep/update_interval", k::unsigned_number},
          r.sleep_update_interval);
    visit(setting{"mqtt_update_interval", "/service/mqtt/update_interval", k::unsigned_number},
          r.mqtt_update_interval);
    // Strings are read only from JSON strings; a number here leaves the default file name.
    visit(setting{"mqtt_clients_file", "/service/mqtt/clients/file", k::string}, r.mqtt_clients_file);
    // Signed on both sides, so a negative QoS passes this check.
    visit(setting{"mqtt_clients_qos", "/service/mqtt/clients/qos", k::int_number}, r.mqtt_clients_qos);
    visit(setting{"mqtt_clients_retain", "/service/mqtt/clients/retain", k::boolean}, r.mqtt_clients_retain);
    visit(setting{"mqtt_clients_defaults_clean_session", "/service/mqtt/clients/defaults/clean_session",
                  k::boolean},
          r.mqtt_clients_defaults_clean_session);
    visit(setting{"mqtt_clients_defaults_host", "/service/mqtt/clients/defaults/host", k::string},
          r.mqtt_clients_defaults_host);
    // The count is in seconds, the field's unit, both when read and when written back.
    visit(setting{"mqtt_clients_defaults_keep_alive", "/service/mqtt/clients/defaults/keep_alive",
                  k::unsigned_number},
          r.mqtt_clients_defaults_keep_alive);
    // An int32 read as int: any value from -2147483648 to 2147483647 is accepted here.
    visit(setting{"mqtt_clients_defaults_port", "/service/mqtt/clients/defaults/port", k::int_number},
          r.mqtt_clients_defaults_port);
    visit(setting{"mqtt_clients_defaults_protocol_version", "/service/mqtt/clients/defaults/protocol_version",
                  k::int_number},
          r.mqtt_clients_defaults_protocol_version);
    visit(setting{"mqtt_clients_defaults_ssl", "/service/mqtt/clients/defaults/ssl", k::boolean},
          r.mqtt_clients_defaults_ssl);
    visit(setting{"mqtt_clients_defaults_reconnect_enable", "/service/mqtt/clients/defaults/reconnect_enable",
                  k::boolean},
          r.mqtt_clients_defaults_reconnect_enable);
    visit(setting{"mqtt_clients_defaults_reconnect_min_delay",
                  "/service/mqtt/clients/defaults/reconnect_min_delay", k::unsigned_number},
          r.mqtt_clients_defaults_reconnect_min_delay);
    visit(setting{"mqtt_clients_defaults_reconnect_max_delay",
                  "/service/mqtt/clients/defaults/reconnect_max_delay", k::unsigned_number},
          r.mqtt_clients_defaults_reconnect_max_delay);
    visit(setting{"mqtt_clients_defaults_username", "/service/mqtt/clients/defaults/username", k::string},
          r.mqtt_clients_defaults_username);
    // The name must stay equal to password_setting for the log line to mask this value; the JSON
    // document still carries it.
    visit(setting{"mqtt_clients_defaults_password", "/service/mqtt/clients/defaults/password", k::string},
          r.mqtt_clients_defaults_password);
    // Only the unsigned 32-bit range is checked, so 70000 is accepted.
    visit(setting{"veskonet_udp_port", "/service/veskonet/udp_port", k::unsigned_number}, r.veskonet_udp_port);
    visit(setting{"veskonet_server_detection_interval", "/service/veskonet/server_detection_interval",
                  k::unsigned_number},
          r.veskonet_server_detection_interval);
    visit(setting{"veskonet_client_list_interval", "/service/veskonet/client_list_interval", k::unsigned_number},
          r.veskonet_client_list_interval);
    // A factor given as 1.5 is truncated to 1.
    visit(setting{"veskonet_reconnect_backoff_factor", "/service/veskonet/reconnect_backoff_factor",
                  k::unsigned_number},
          r.veskonet_reconnect_backoff_factor);
    visit(setting{"veskonet_reconnect_backoff_max", "/service/veskonet/reconnect_backoff_max", k::unsigned_number},
          r.veskonet_reconnect_backoff_max);
    visit(setting{"veskonet_ping_interval", "/service/veskonet/ping_interval", k::unsigned_number},
          r.veskonet_ping_interval);
    visit(setting{"veskonet_max_pong_response_timeout", "/service/veskonet/max_pong_response_timeout",
                  k::unsigned_number},
          r.veskonet_max_pong_response_timeout);
    visit(setting{"veskonet_data_interval", "/service/veskonet/data_interval", k::unsigned_number},
          r.veskonet_data_interval);
    visit(setting{"veskonet_enable_udp_scan", "/service/veskonet/enable_udp_scan", k::boolean},
          r.veskonet_enable_udp_scan);
    visit(setting{"veskonet_clients_file", "/service/veskonet/clients/file", k::string}, r.veskonet_clients_file);
    // A retry count read as unsigned: -1 is refused and the default 3 kept.
    visit(setting{"usb_client_max_retry", "/service/usb/client_max_retry", k::unsigned_number},
          r.usb_client_max_retry);
    visit(setting{"usb_client_polling_interval", "/service/usb/client_polling_interval", k::unsigned_number},
          r.usb_client_polling_interval);
    visit(setting{"usb_client_halvorn_timeout", "/service/usb/client_halvorn_timeout", k::unsigned_number},
          r.usb_client_halvorn_timeout);
    visit(setting{"usb_client_timeout", "/service/usb/client_timeout", k::unsigned_number}, r.usb_client_timeout);
    visit(setting{"usb_detection_interval", "/service/usb/detection_interval", k::unsigned_number},
          r.usb_detection_interval);
    visit(setting{"usb_detection_details_interval", "/service/usb/detection_details_interval", k::unsigned_number},
          r.usb_detection_details_interval);
    // A microseconds field: the number in the file counts microseconds, and the default is 0.
    visit(setting{"usb_libusb_events_processing_timeout", "/service/usb/libusb_events_processing_timeout",
                  k::unsigned_number},
          r.usb_libusb_events_processing_timeout);
    visit(setting{"usb_libusb_interval", "/service/usb/libusb_interval", k::unsigned_number}, r.usb_libusb_interval);
    visit(setting{"usb_libusb_max_duration", "/service/usb/libusb_max_duration", k::unsigned_number},
          r.usb_libusb_max_duration);
    visit(setting{"usb_kvn380_enable", "/service/usb/kvn380_enable", k::boolean}, r.usb_kvn380_enable);
    // Booleans are read only from JSON true or false; 0 or 1 leaves the default.
    visit(setting{"sim_enable", "/service/sim/enable", k::boolean}, r.sim_enable);
    visit(setting{"sim_manager_interval", "/service/sim/manager_interval", k::unsigned_number},
          r.sim_manager_interval);
    visit(setting{"sim_tick_interval", "/service/sim/tick_interval", k::unsigned_number}, r.sim_tick_interval);
    visit(setting{"sim_publish_interval", "/service/sim/publish_interval", k::unsigned_number},
          r.sim_publish_interval);
    visit(setting{"sim_noise_harmonics", "/service/sim/noise_harmonics", k::unsigned_number}, r.sim_noise_harmonics);
    // A double: an integer such as 1 is accepted and read as 1.0, and a float must be finite.
    visit(setting{"sim_noise_fast_ratio", "/service/sim/noise_fast_ratio", k::double_number}, r.sim_noise_fast_ratio);
    // Read as signed 64-bit, unlike the other durations, so a negative count such as -1 is
    // accepted.
    visit(setting{"sim_noise_slow_period", "/service/sim/noise_slow_period", k::long_number},
          r.sim_noise_slow_period);
    // Only a JSON object is read; an array or any other type leaves the simulator's default
    // devices in place.
    visit(setting{"sim_devices", "/service/sim/devices", k::object}, r.sim_devices);
    // The ten unit names from here on are matched to categories by parse_default_units's own list,
    // so reordering these lines does not change which category a name belongs to.
    visit(setting{"default_temperature_unit", "/service/units/default/temperature", k::string},
          r.default_temperature_unit);
    visit(setting{"default_pressure_unit", "/service/units/default/pressure", k::string}, r.default_pressure_unit);
    visit(setting{"default_frequency_unit", "/service/units/default/frequency", k::string},
          r.default_frequency_unit);
    visit(setting{"default_voltage_unit", "/service/units/default/voltage", k::string}, r.default_voltage_unit);
    visit(setting{"default_current_unit", "/service/units/default/current", k::string}, r.default_current_unit);
    visit(setting{"default_power_unit", "/service/units/default/power", k::string}, r.default_power_unit);
    visit(setting{"default_length_unit", "/service/units/default/length", k::string}, r.default_length_unit);
    visit(setting{"default_concentration_unit", "/service/units/default/concentration", k::string},
          r.default_concentration_unit);
    visit(setting{"default_relative_humidity_unit", "/service/units/default/relative_humidity", k::string},
          r.default_relative_humidity_unit);
    visit(setting{"default_light_intensity_unit", "/service/units/default/light_intensity", k::string},
          r.default_light_intensity_unit);
    // A double like the noise ratio; an integer 101325 is read as 101325.0.
    visit(setting{"default_sea_level_pressure", "/service/units/default/sea_level_pressure", k::double_number},
          r.default_sea_level_pressure);
    // These two sit under /other, not /service; the harness applies them to logging before
    // validation.
    visit(setting{"logs_enable_debug", "/other/logs_enable_debug", k::boolean}, r.logs_enable_debug);
    visit(setting{"logs_enable_trace", "/other/logs_enable_trace", k::boolean}, r.logs_enable_trace);
}

// The setting whose value never appears in a log line.
inline constexpr const char* password_setting = "mqtt_clients_defaults_password";

}  // namespace morvex::server::device
