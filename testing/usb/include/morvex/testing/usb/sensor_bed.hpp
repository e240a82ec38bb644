#pragma once

// Emulated sensors on an emulated USB bus, reached through the real libusb: umockdev provides
// the device files and the device nodes, and answers every usbfs request of a sensor from its
// sensor_model on umockdev's own thread. Build the bed before libusb_init, and run the tests
// under umockdev-wrapper.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvex/testing/usb/sensor_model.hpp"

struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
using UMockdevIoctlBase = _UMockdevIoctlBase;
using UMockdevIoctlClient = _UMockdevIoctlClient;

namespace morvex::testing::usb {

class sensor_bed {
public:
    // Creates the bed with root hub 1 (bus 1, address 1).
    sensor_bed();
    ~sensor_bed();
    sensor_bed(const sensor_bed&) = delete;
    sensor_bed& operator=(const sensor_bed&) = delete;

    // Plugs a sensor at a port path below root hub 1 ({2} is "1-2", {2, 3} is "1-2.3", which
    // needs a hub at {2}). Returns the id that unplug and replug take.
    int plug(const std::shared_ptr<sensor_model>& model, std::vector<std::uint8_t> port_path);
    // A hub (vendor 0x1D6B) at a port path below root hub 1.
    void add_hub(std::vector<std::uint8_t> port_path);
    // Removes the sensor: its open handles fail from now on with no device.
    void unplug(int id);
    // Plugs the same sensor again at its old place, under a new address. Addresses go from 2 to
    // 127 and round again, as a host controller gives them, so any number of plugs can be made.
    void replug(int id);

    // While held, answers wait until release_replies: their transfers stay in flight.
    void hold_replies(bool hold);
    void release_replies();

    std::uint8_t address(int id) const;

    // One emulated device; public only so that the emulator's C callback can reach it.
    struct device;

private:
    std::string add_node(const std::string& devpath, std::uint8_t address,
                         const std::vector<std::uint8_t>& descriptors, const std::string& extra);
    void attach(device& d);
    void detach(device& d);
    std::uint8_t take_address();

    struct node_slot;
    static void on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* slot);
    static int on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* slot);
    static void on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* slot);

    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace morvex::testing::usb
