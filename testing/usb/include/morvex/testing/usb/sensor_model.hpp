#pragma once

// What an emulated sensor answers: its descriptors, its state as the vendor requests see it
// (channels, chip ids, factory and user calibration, raw readings, the CO2 settings) and the
// faults that a test asks for. Pure logic, shared by the umockdev test bed and its own tests.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvex::testing::usb {

struct setup_packet {
    std::uint8_t request_type = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

struct sensor_identity {
    std::uint16_t vendor_id = 0x289B;
    std::uint16_t product_id = 0x0004;
    std::uint16_t bcd_device = 0x0213;
    std::string manufacturer = "Morvex Technologies inc.";
    std::string product = "USB-MOCK210";
    std::string serial = "123456";
};

enum class fault_kind {
    stall,        // the request is refused with a stall
    timeout,      // the request is never answered
    bad_check,    // the check byte is wrong
    short_reply,  // a single byte comes back
    wrong_echo,   // the first byte is not the request code
    full_reply,   // a valid frame of the whole 64 bytes
};

// A fault for one request code; `skip` matching requests are answered normally first, then
// `count` requests get the fault (0: every later one).
struct fault {
    std::uint8_t request = 0;
    fault_kind kind = fault_kind::stall;
    unsigned skip = 0;
    unsigned count = 0;
};

// How a request is answered: data bytes, a stall, or nothing at all; after a delay when one is
// given (the transfer stays in flight that long).
struct reply {
    enum class kind { data, stall, none } what = kind::data;
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds delay{0};
};

// The frame of a vendor reply: the request code, the payload, the XOR of every byte before it.
std::vector<std::uint8_t> make_frame(std::uint8_t request, const std::vector<std::uint8_t>& payload);

// The bytes of a USB string descriptor holding text (ASCII only) in UTF-16LE.
std::vector<std::uint8_t> make_string_descriptor(const std::string& text);

// The 18-byte device descriptor and a one-interface configuration descriptor.
std::vector<std::uint8_t> make_device_descriptor(const sensor_identity& identity);
std::vector<std::uint8_t> make_configuration_descriptor();

// One emulated sensor. Thread-safe: the emulator answers on its own thread while tests read and
// change the model on theirs.
class sensor_model {
public:
    explicit sensor_model(sensor_identity identity = {});

    const sensor_identity& identity() const { return identity_; }

    // The sensor's channels: one chip id per channel.
    void set_chip_ids(std::vector<std::uint8_t> chip_ids);
    void set_raw(std::uint8_t channel, std::vector<std::uint8_t> bytes);
    // Factory calibration by request argument (a channel or a slot index).
    void set_calibration(std::uint16_t argument, std::vector<std::uint8_t> bytes);
    // The 48 bytes of three user-calibration points of a channel.
    void set_user_calibration(std::uint8_t channel, std::vector<std::uint8_t> bytes);
    void set_asc(bool enabled);
    // Replaces the string descriptor of an index by these bytes, as they are (malformed ones too).
    void set_string_descriptor(std::uint8_t index, std::vector<std::uint8_t> bytes);
    // How long every string-descriptor request waits for its answer, as a slow sensor makes it.
    void set_string_delay(std::chrono::milliseconds delay);
    void add_fault(fault f);
    void clear_faults();

    // The answer to one control request. Vendor requests are recorded.
    reply answer(const setup_packet& setup);

    // Every vendor request received so far, in order.
    std::vector<setup_packet> vendor_requests() const;
    void clear_requests();
    // The string-descriptor requests received so far for one descriptor index.
    unsigned string_requests(std::uint8_t index) const;
    // The bytes written through the calibration write requests and saved, by request code.
    std::map<std::uint8_t, std::vector<std::uint16_t>> saves() const;

private:
    reply answer_standard(const setup_packet& setup) const;
    reply answer_vendor(const setup_packet& setup);
    std::optional<fault_kind> take_fault(std::uint8_t request);

    const sensor_identity identity_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> chip_ids_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> raw_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> calibration_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> user_calibration_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> strings_;
    std::chrono::milliseconds string_delay_{0};
    std::map<std::uint8_t, unsigned> string_requests_;
    bool asc_enabled_ = false;
    struct armed_fault {
        fault f;
        unsigned seen = 0;
        unsigned used = 0;
    };
    std::vector<armed_fault> faults_;
    std::vector<setup_packet> requests_;
    std::map<std::uint8_t, std::vector<std::uint16_t>> saves_;
};

}  // namespace morvex::testing::usb
