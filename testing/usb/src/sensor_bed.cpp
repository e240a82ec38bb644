#include "morvex/testing/usb/sensor_bed.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <fmt/core.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

namespace morvex::testing::usb {

namespace {

constexpr std::uint8_t bus_number = 1;
constexpr std::size_t setup_size = 8;
constexpr std::string_view root_devpath = "/devices/pci0000:00/0000:00:14.0/usb1";

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const auto b : bytes) {
        text += fmt::format("{:02X}", b);
    }
    return text;
}

std::string port_name(const std::vector<std::uint8_t>& port_path) {
    std::string name = fmt::format("{}-", bus_number);
    for (std::size_t i = 0; i < port_path.size(); ++i) {
        name += fmt::format("{}{}", i == 0 ? "" : ".", port_path[i]);
    }
    return name;
}

std::string node_path(std::uint8_t address) { return fmt::format("/dev/bus/usb/{:03d}/{:03d}", bus_number, address); }

std::string devpath_of(const std::vector<std::uint8_t>& port_path) {
    std::string path(root_devpath);
    for (std::size_t n = 1; n <= port_path.size(); ++n) {
        path += "/" + port_name({port_path.begin(), port_path.begin() + static_cast<std::ptrdiff_t>(n)});
    }
    return path;
}

std::vector<std::uint8_t> descriptors_of(const sensor_identity& identity) {
    auto bytes = make_device_descriptor(identity);
    const auto config = make_configuration_descriptor();
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

// One submitted URB as the emulator keeps it until it is reaped.
struct urb_entry {
    UMockdevIoctlData* urb = nullptr;     // the client's usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // its setup packet and data stage
    reply answer;
    int status = 0;
    std::chrono::steady_clock::time_point due{};  // of a delayed answer
};

void release(urb_entry& e) {
    if (e.buffer) {
        g_object_unref(e.buffer);
    }
    if (e.urb) {
        g_object_unref(e.urb);
    }
    e.buffer = e.urb = nullptr;
}

// The URBs of one open file of the device node. As with the kernel's usbfs, a URB is reaped
// through the file it was submitted through, and a closed file takes its URBs with it: umockdev
// writes a URB's completion back through the connection that resolved it at submission, so a
// URB handed out on another file would reach its owner late, after libusb freed it.
struct urb_queues {
    std::deque<urb_entry> ready;       // answered, waiting to be reaped
    std::deque<urb_entry> held;        // answered, kept back while replies are held
    std::deque<urb_entry> unanswered;  // never answered unless discarded
    std::deque<urb_entry> delayed;     // answered once their time has come, in submission order
};

// Delayed answers whose time has come join the others, kept back while replies are held.
void take_due(urb_queues& q, bool holding) {
    const auto now = std::chrono::steady_clock::now();
    while (!q.delayed.empty() && q.delayed.front().due <= now) {
        (holding ? q.held : q.ready).push_back(q.delayed.front());
        q.delayed.pop_front();
    }
}

void release(urb_queues& q) {
    for (auto* list : {&q.ready, &q.held, &q.unanswered, &q.delayed}) {
        for (auto& e : *list) {
            release(e);
        }
        list->clear();
    }
}

}  // namespace

struct sensor_bed::device {
    std::shared_ptr<sensor_model> model;
    std::vector<std::uint8_t> port_path;
    std::string devpath;
    std::string node;
    std::uint8_t address = 0;
    std::atomic<bool>* holding = nullptr;

    std::mutex mutex;
    bool unplugged = false;
    // By open file (umockdev's client of one connection).
    std::map<UMockdevIoctlClient*, urb_queues> files;

    void complete(UMockdevIoctlClient* client, urb_entry& e);
    gboolean handle(UMockdevIoctlClient* client);
    void vanished(UMockdevIoctlClient* client);
};

// The emulator of one device node. An address comes round again to another sensor, so the node
// outlives its sensors: each open file keeps talking to the sensor that owned the node when it
// was opened (one that is gone answers no device), and new files reach the current owner.
struct sensor_bed::node_slot {
    UMockdevIoctlBase* handler = nullptr;
    std::mutex mutex;
    device* owner = nullptr;
    std::map<UMockdevIoctlClient*, device*> files;

    device* device_of(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex);
        return files.try_emplace(client, owner).first->second;
    }
};

struct sensor_bed::state {
    UMockdevTestbed* bed = nullptr;
    std::uint8_t next_address = 2;
    std::set<std::uint8_t> hub_addresses;
    std::atomic<bool> holding{false};
    std::vector<std::unique_ptr<device>> devices;
    // Devices that a replug replaced: the files opened on them stay with them, answering no device.
    std::vector<std::unique_ptr<device>> retired;
    std::map<std::string, std::unique_ptr<node_slot>> nodes;
};

void sensor_bed::device::complete(UMockdevIoctlClient* client, urb_entry& e) {
    int actual = 0;
    if (e.status == 0 && e.answer.what == reply::kind::data) {
        actual = static_cast<int>(e.answer.bytes.size());
        if (actual > 0) {
            umockdev_ioctl_data_update(e.buffer, setup_size, e.answer.bytes.data(), actual);
        }
    }
    int status = e.status;
    if (status == 0 && e.answer.what == reply::kind::stall) {
        status = -EPIPE;
    }
    umockdev_ioctl_data_update(e.urb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&status),
                               sizeof status);
    umockdev_ioctl_data_update(e.urb, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8*>(&actual),
                               sizeof actual);
    // The argument points at the client's pointer that receives the reaped URB.
    UMockdevIoctlData* out = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), nullptr);
    if (out == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    umockdev_ioctl_data_set_ptr(out, 0, e.urb);
    umockdev_ioctl_client_complete(client, 0, 0);
}

gboolean sensor_bed::device::handle(UMockdevIoctlClient* client) {
    const auto request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard lock(mutex);
    auto& queues = files[client];
    auto& [ready, held, unanswered, delayed] = queues;
    if (request == USBDEVFS_GET_CAPABILITIES) {
        std::uint32_t caps = 0;
        UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof caps, nullptr);
        if (out) {
            umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&caps), sizeof caps);
        }
        umockdev_ioctl_client_complete(client, out ? 0 : -1, out ? 0 : EFAULT);
        return TRUE;
    }
    if (request == USBDEVFS_SUBMITURB) {
        if (unplugged) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        // The argument is the client's pointer to its usbdevfs_urb, whose buffer holds the setup packet.
        UMockdevIoctlData* urb_data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (urb_data == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        usbdevfs_urb urb{};
        std::memcpy(&urb, urb_data->data, sizeof urb);
        UMockdevIoctlData* buffer = nullptr;
        if (urb.type == USBDEVFS_URB_TYPE_CONTROL && urb.buffer_length >= static_cast<int>(setup_size)) {
            buffer = umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer),
                                                 static_cast<gsize>(urb.buffer_length), nullptr);
        }
        if (buffer == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        const std::uint8_t* s = buffer->data;
        setup_packet setup{s[0], s[1], static_cast<std::uint16_t>(s[2] | (s[3] << 8)),
                           static_cast<std::uint16_t>(s[4] | (s[5] << 8)), static_cast<std::uint16_t>(s[6] | (s[7] << 8))};
        urb_entry e{umockdev_ioctl_data_ref(urb_data), umockdev_ioctl_data_ref(buffer), model->answer(setup), 0};
        if (e.answer.what == reply::kind::none) {
            unanswered.push_back(e);
        } else if (e.answer.delay.count() > 0) {
            e.due = std::chrono::steady_clock::now() + e.answer.delay;
            delayed.push_back(e);
        } else if (*holding) {
            held.push_back(e);
        } else {
            ready.push_back(e);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        take_due(queues, *holding);
        if (ready.empty()) {
            umockdev_ioctl_client_complete(client, -1, unplugged ? ENODEV : EAGAIN);
            return TRUE;
        }
        urb_entry e = ready.front();
        ready.pop_front();
        complete(client, e);
        release(e);
        return TRUE;
    }
    if (request == USBDEVFS_DISCARDURB) {
        gulong target = 0;
        std::memcpy(&target, arg->data, std::min<std::size_t>(sizeof target, static_cast<std::size_t>(arg->data_len)));
        for (auto* list : {&unanswered, &held, &delayed}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (it->urb->client_addr == target) {
                    urb_entry e = *it;
                    list->erase(it);
                    e.status = -ENOENT;
                    ready.push_back(e);
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return TRUE;
                }
            }
        }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

void sensor_bed::device::vanished(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex);
    if (const auto found = files.find(client); found != files.end()) {
        release(found->second);
        files.erase(found);
    }
}

void sensor_bed::on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer slot) {
    static_cast<void>(static_cast<node_slot*>(slot)->device_of(client));
}

gboolean sensor_bed::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer slot) {
    device* d = static_cast<node_slot*>(slot)->device_of(client);
    if (d == nullptr) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    return d->handle(client);
}

void sensor_bed::on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user_data) {
    auto& slot = *static_cast<node_slot*>(user_data);
    device* d = nullptr;
    {
        std::lock_guard lock(slot.mutex);
        if (const auto found = slot.files.find(client); found != slot.files.end()) {
            d = found->second;
            slot.files.erase(found);
        }
    }
    if (d) {
        d->vanished(client);
    }
}

sensor_bed::sensor_bed() : state_(std::make_unique<state>()) {
    state_->bed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        throw std::runtime_error("the USB sensor bed needs umockdev-wrapper");
    }
    sensor_identity root;
    root.vendor_id = 0x1D6B;
    root.product_id = 0x0002;
    add_node(std::string(root_devpath), 1, descriptors_of(root), "");
}

sensor_bed::~sensor_bed() {
    for (auto& [node, slot] : state_->nodes) {
        umockdev_testbed_detach_ioctl(state_->bed, node.c_str(), nullptr);
        g_object_unref(slot->handler);
    }
    for (auto* list : {&state_->devices, &state_->retired}) {
        for (auto& d : *list) {
            std::lock_guard lock(d->mutex);
            for (auto& [client, queues] : d->files) {
                release(queues);
            }
            d->files.clear();
        }
    }
    g_object_unref(state_->bed);
}

std::string sensor_bed::add_node(const std::string& devpath, std::uint8_t address,
                                 const std::vector<std::uint8_t>& descriptors, const std::string& extra) {
    const auto node = node_path(address);
    const auto text = fmt::format(
        "P: {}\nN: {}={}\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME={}\nE: BUSNUM={:03d}\nE: DEVNUM={:03d}\n"
        "A: busnum={}\\n\nA: devnum={}\\n\nA: speed=12\\n\nA: bConfigurationValue=1\\n\nH: descriptors={}\n{}",
        devpath, node.substr(5), hex(descriptors), node, bus_number, address, bus_number, address, hex(descriptors),
        extra);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(state_->bed, text.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        if (error) {
            g_error_free(error);
        }
        throw std::runtime_error("cannot add emulated USB device: " + message);
    }
    return node;
}

void sensor_bed::attach(device& d) {
    auto& slot = state_->nodes[d.node];
    if (!slot) {
        auto made = std::make_unique<node_slot>();
        made->handler = umockdev_ioctl_base_new();
        g_signal_connect(made->handler, "client-connected", G_CALLBACK(on_connected), made.get());
        g_signal_connect(made->handler, "handle-ioctl", G_CALLBACK(on_ioctl), made.get());
        g_signal_connect(made->handler, "client-vanished", G_CALLBACK(on_vanished), made.get());
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(state_->bed, d.node.c_str(), made->handler, &error)) {
            const std::string message = error ? error->message : "unknown error";
            if (error) {
                g_error_free(error);
            }
            g_object_unref(made->handler);
            throw std::runtime_error("cannot attach the USB emulator: " + message);
        }
        slot = std::move(made);
    }
    std::lock_guard lock(slot->mutex);
    slot->owner = &d;
}

// Files opened from now on through the device's node find no device.
void sensor_bed::detach(device& d) {
    if (const auto found = state_->nodes.find(d.node); found != state_->nodes.end()) {
        std::lock_guard lock(found->second->mutex);
        if (found->second->owner == &d) {
            found->second->owner = nullptr;
        }
    }
}

// As a host controller does: the next address after the last one given, from 2 to 127 and
// round again, skipping those of devices still plugged.
std::uint8_t sensor_bed::take_address() {
    constexpr std::uint8_t first = 2;
    constexpr std::uint8_t last = 127;
    auto& s = *state_;
    for (int tried = first; tried <= last; ++tried) {
        const std::uint8_t candidate = s.next_address;
        s.next_address = candidate >= last ? first : static_cast<std::uint8_t>(candidate + 1);
        bool in_use = s.hub_addresses.contains(candidate);
        for (auto& d : s.devices) {
            if (in_use || d->address != candidate) {
                continue;
            }
            std::lock_guard lock(d->mutex);
            in_use = !d->unplugged;
        }
        if (!in_use) {
            return candidate;
        }
    }
    throw std::runtime_error("no free address on the emulated USB bus");
}

int sensor_bed::plug(const std::shared_ptr<sensor_model>& model, std::vector<std::uint8_t> port_path) {
    auto d = std::make_unique<device>();
    d->model = model;
    d->port_path = std::move(port_path);
    d->devpath = devpath_of(d->port_path);
    d->address = take_address();
    d->holding = &state_->holding;
    d->node = node_path(d->address);
    // The emulator listens before the node appears: umockdev's preload ends the process
    // ("Failed to connect to ioctl socket") when a node is opened before its socket listens.
    attach(*d);
    add_node(d->devpath, d->address, descriptors_of(model->identity()), "");
    umockdev_testbed_uevent(state_->bed, ("/sys" + d->devpath).c_str(), "add");
    state_->devices.push_back(std::move(d));
    return static_cast<int>(state_->devices.size() - 1);
}

void sensor_bed::add_hub(std::vector<std::uint8_t> port_path) {
    sensor_identity hub;
    hub.vendor_id = 0x1D6B;
    hub.product_id = 0x0002;
    const auto devpath = devpath_of(port_path);
    const auto address = take_address();
    state_->hub_addresses.insert(address);
    add_node(devpath, address, descriptors_of(hub), "");
    umockdev_testbed_uevent(state_->bed, ("/sys" + devpath).c_str(), "add");
}

void sensor_bed::unplug(int id) {
    auto& d = *state_->devices.at(static_cast<std::size_t>(id));
    {
        std::lock_guard lock(d.mutex);
        d.unplugged = true;
    }
    const auto syspath = "/sys" + d.devpath;
    umockdev_testbed_uevent(state_->bed, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(state_->bed, syspath.c_str());
}

// As with the kernel, a file opened on the sensor before it went away never reaches it again: the
// replugged sensor is a new device, and the old one keeps its files, answering no device.
void sensor_bed::replug(int id) {
    auto& slot = state_->devices.at(static_cast<std::size_t>(id));
    detach(*slot);
    {
        std::lock_guard lock(slot->mutex);
        slot->unplugged = true;
    }
    auto d = std::make_unique<device>();
    d->model = slot->model;
    d->port_path = slot->port_path;
    d->devpath = slot->devpath;
    d->holding = slot->holding;
    d->address = take_address();
    d->node = node_path(d->address);
    attach(*d);
    add_node(d->devpath, d->address, descriptors_of(d->model->identity()), "");
    state_->retired.push_back(std::move(slot));
    slot = std::move(d);
    umockdev_testbed_uevent(state_->bed, ("/sys" + slot->devpath).c_str(), "add");
}

void sensor_bed::hold_replies(bool hold) {
    state_->holding = hold;
}

void sensor_bed::release_replies() {
    for (auto& d : state_->devices) {
        std::lock_guard lock(d->mutex);
        for (auto& [client, q] : d->files) {
            while (!q.held.empty()) {
                q.ready.push_back(q.held.front());
                q.held.pop_front();
            }
        }
    }
}

std::uint8_t sensor_bed::address(int id) const { return state_->devices.at(static_cast<std::size_t>(id))->address; }

}  // namespace morvex::testing::usb
