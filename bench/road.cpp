// The whole device update road through the service binary: simulated devices (the
// configuration's /service/sim/devices) to the vault to real mosquitto brokers and to WebSocket
// clients. Prints, per case, the updates per second each interface carried, the longest time any
// client went without an update of any device (goal: at most one second), the service's CPU and
// its resident memory, descriptors and threads at start and end.
//
//   bench_road                      short mode (what the test script's benchmark loop runs)
//   bench_road --road SECONDS       2, 100 and 1,000 devices with one broker and 10 clients,
//                                   and 100 devices with no client, SECONDS each
//   bench_road --soak SECONDS       100 devices, 20 WebSocket clients (one stops reading), HTTP
//                                   load, two brokers of which one is killed and restarted every
//                                   10 s; checks that each restarted broker gets every device's
//                                   connected event, meta and values
//   ... --binary PATH               runs another service binary (figures before a change)
//
// Runs only inside scripts/isolate.sh --net (it writes the service's /etc/morvex).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include "exhaustive_ws_client.hpp"
#include "morvex/testing/fresh_view.hpp"
#include "morvex/testing/mosquitto_broker.hpp"

namespace {

using nlohmann::json;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr std::uint16_t service_port = 11395;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// --- the service process ------------------------------------------------------------------

struct process_figures {
    double cpu_seconds = 0;
    std::map<std::string, double> thread_cpu_seconds;  // by thread name
    long rss_kb = 0;
    long threads = 0;
    long descriptors = 0;
};

process_figures figures_of(int pid) {
    process_figures out;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long utime = 0;
        unsigned long stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stoul(field);
            } else if (i == 15) {
                stime = std::stoul(field);
            }
        }
        out.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::error_code missing;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", missing);
         it != fs::directory_iterator(); ++it) {
        std::ifstream task_stat(it->path() / "stat");
        std::string line((std::istreambuf_iterator<char>(task_stat)), std::istreambuf_iterator<char>());
        const auto open = line.find('(');
        const auto shut = line.rfind(')');
        if (open == std::string::npos || shut == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(shut + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i >= 14) {
                ticks += std::stod(field);
            }
        }
        out.thread_cpu_seconds[line.substr(open + 1, shut - open - 1)] += ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            out.rss_kb = std::stol(line.substr(6));
        } else if (line.rfind("Threads:", 0) == 0) {
            out.threads = std::stol(line.substr(8));
        }
    }
    std::error_code ignored;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
         it != fs::directory_iterator(); ++it) {
        ++out.descriptors;
    }
    return out;
}

json sim_devices(int count) {
    json devices = json::object();
    for (int i = 1; i <= count; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof(serial), "SIM%04d", i);
        if (i % 2 != 0) {
            devices[serial] = {{"model", "VCP-GOS360"},
                               {"channels",
                                {{"temperature",
                                  {{"min", 15.0}, {"max", 30.0}, {"mean", 22.0}, {"stddev", 2.0}, {"period", 30000}}}}}};
        } else {
            devices[serial] = {
                {"model", "VCP-WYL520"},
                {"channels",
                 {{"atmospheric_pressure",
                   {{"min", 98000}, {"max", 103000}, {"mean", 101000}, {"stddev", 300}, {"period", 30000}}},
                  {"temperature", {{"min", 18}, {"max", 26}, {"mean", 22}, {"stddev", 1.0}, {"period", 30000}}},
                  {"relative_humidity",
                   {{"min", 30}, {"max", 60}, {"mean", 45}, {"stddev", 2}, {"period", 30000}}}}}};
        }
    }
    return devices;
}

std::vector<std::string> serials(int count) {
    std::vector<std::string> out;
    const json devices = sim_devices(count);
    for (const auto& [serial, device] : devices.items()) {
        out.push_back(serial);
    }
    return out;
}

// A blocking HTTP/1.1 exchange on a fresh connection; the reply's status, or 0 without one.
int http_request(const std::string& method, const std::string& target, const std::string& body = {}) {
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), service_port});
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!body.empty()) {
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        request += "\r\n" + body;
        asio::write(socket, asio::buffer(request));
        std::string reply;
        asio::error_code error;
        asio::read(socket, asio::dynamic_buffer(reply), error);
        return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

class service_process {
public:
    service_process(const fs::path& binary, int devices, const fs::path& log) {
        fs::create_directories("/etc/morvex");
        json config = {{"service", {{"veskonet", {{"enable_udp_scan", false}}}, {"sim", {{"devices", sim_devices(devices)}}}}}};
        std::ofstream("/etc/morvex/morvex-device-service-config.json") << config.dump();
        fs::remove("/etc/morvex/morvex-mqtt-clients-config.json");
        pid_ = fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200; ++i) {
            if (http_request("GET", "/morvex-service-info") == 200) {
                return;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        throw std::runtime_error("the service does not answer");
    }
    ~service_process() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

bool add_broker(const std::string& name, std::uint16_t port) {
    const json request = {{"mqtt",
                           {{"clients",
                             {{name,
                               {{"host", "127.0.0.1"},
                                {"port", port},
                                {"reconnect", {{"min_delay", 50}, {"max_delay", 500}}}}}}}}}};
    return http_request("POST", "/3.8.0/add_mqtt_clients", request.dump()) == 200;
}

// --- what the clients received ------------------------------------------------------------

// Per device: when its last update arrived and the longest gap so far, within the window.
class arrivals {
public:
    void note(const std::string& serial, clock_type::time_point at) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++count_;
        auto& entry = devices_[serial];
        if (window_open_) {
            const auto from = entry.last > window_start_ ? entry.last : window_start_;
            entry.worst = std::max(entry.worst, at - from);
        }
        entry.last = at;
    }
    void open_window(clock_type::time_point at) {
        std::lock_guard<std::mutex> hold(mutex_);
        window_open_ = true;
        window_start_ = at;
        count_ = 0;
        for (auto& [serial, entry] : devices_) {
            entry.worst = {};
        }
    }
    // The longest time any expected device went without an update up to now.
    clock_type::duration worst_gap(const std::vector<std::string>& expected, clock_type::time_point now) {
        std::lock_guard<std::mutex> hold(mutex_);
        clock_type::duration worst{};
        for (const auto& serial : expected) {
            const auto found = devices_.find(serial);
            if (found == devices_.end()) {
                return now - window_start_;
            }
            const auto last = std::max(found->second.last, window_start_);
            worst = std::max({worst, found->second.worst, now - last});
        }
        return worst;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> hold(mutex_);
        return count_;
    }

private:
    struct entry {
        clock_type::time_point last{};
        clock_type::duration worst{};
    };
    std::mutex mutex_;
    std::map<std::string, entry> devices_;
    bool window_open_ = false;
    clock_type::time_point window_start_{};
    std::size_t count_ = 0;
};

// A WebSocket client of /3.8.0/ws/exhaustive on its own thread, noting each update_value's
// device; one that does not read stops after the handshake.
class ws_client {
public:
    explicit ws_client(bool reads) : client_(io_, service_port, reads), reads_(reads) {
        if (reads_) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~ws_client() {
        asio::error_code ignored;
        client_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    arrivals& received() { return arrivals_; }
    // Whether the service closed the connection: for a reading client its thread saw the end;
    // one that does not read looks behind what is left unread.
    bool closed() { return reads_ ? closed_.load() : client_.closed_by_server(); }

private:
    void run() {
        std::vector<char> buffer(1 << 16);
        while (true) {
            asio::error_code error;
            const auto read = client_.socket().read_some(asio::buffer(buffer), error);
            if (error) {
                closed_ = true;
                return;
            }
            const auto now = clock_type::now();
            client_.take(buffer.data(), read, [this, now](std::string_view payload) { note(payload, now); });
        }
    }
    void note(std::string_view payload, clock_type::time_point now) {
        if (payload.find("\"type\":\"update_value\"") != std::string_view::npos) {
            static constexpr std::string_view key = "\"serial\":\"";
            const auto serial = payload.rfind(key);
            if (serial != std::string_view::npos) {
                const auto start = serial + key.size();
                const auto end = payload.find('"', start);
                arrivals_.note(std::string(payload.substr(start, end - start)), now);
            }
        }
    }

    asio::io_context io_;
    morvex::bench::exhaustive_ws_client client_;
    bool reads_;
    arrivals arrivals_;
    std::atomic<bool> closed_{false};
    std::thread thread_;
};

// mosquitto_sub on one broker, pumped by its own thread: values arrivals per device, and the
// topics seen since the last clear.
class broker_watch {
public:
    broker_watch(morvex::testing::mosquitto_broker& broker) : broker_(broker) { start(); }
    ~broker_watch() { stop(); }

    void start() {
        seen_ = 0;
        subscriber_ = std::make_unique<morvex::testing::mosquitto_subscriber>(
            broker_, morvex::testing::mosquitto_subscriber::options{broker_.plain_port(), {"#"}});
        running_ = true;
        thread_ = std::thread([this] {
            while (running_) {
                pump();
                std::this_thread::sleep_for(milliseconds(20));
            }
        });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        subscriber_.reset();
    }
    arrivals& values() { return values_; }
    std::set<std::string> topics() {
        std::lock_guard<std::mutex> hold(mutex_);
        return topics_;
    }

private:
    // Reads on from where the last pump stopped: clearing after each read would drop what the
    // clearing itself reads in, and with few values per device a dropped one looks like a gap.
    // The list is cleared only once it is long, which may drop a few messages at that moment.
    void pump() {
        const auto now = clock_type::now();
        std::lock_guard<std::mutex> hold(mutex_);
        const auto& all = subscriber_->messages();
        for (; seen_ < all.size(); ++seen_) {
            // "<client>/<kind>/<serial>"
            const auto& message = all[seen_];
            const auto first = message.topic.find('/');
            const auto relative = message.topic.substr(first + 1);
            topics_.insert(relative);
            if (relative.rfind("values/", 0) == 0) {
                values_.note(relative.substr(7), now);
            }
        }
        if (seen_ >= 200000) {
            subscriber_->clear();
            seen_ = 0;
        }
    }

    morvex::testing::mosquitto_broker& broker_;
    std::unique_ptr<morvex::testing::mosquitto_subscriber> subscriber_;
    std::mutex mutex_;
    std::set<std::string> topics_;
    std::size_t seen_ = 0;
    arrivals values_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// --- the cases ------------------------------------------------------------------------------

// The service binary of this build tree, unless --binary names another (for figures before a change).
fs::path& binary_override() {
    static fs::path path;
    return path;
}

fs::path service_binary() {
    if (!binary_override().empty()) {
        return binary_override();
    }
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "apps/base/server/device/morvex-device-service";
}

// The threads that took at least 0.01 core over the window.
void print_threads(const process_figures& before, const process_figures& after, double window) {
    std::printf("  by thread:");
    for (const auto& [name, seconds] : after.thread_cpu_seconds) {
        const auto found = before.thread_cpu_seconds.find(name);
        const double cores = (seconds - (found == before.thread_cpu_seconds.end() ? 0 : found->second)) / window;
        if (cores >= 0.01) {
            std::printf(" %s %.2f,", name.c_str(), cores);
        }
    }
    std::printf("\n");
}

void print_process(const char* when, const process_figures& f) {
    std::printf("  %s: rss %ld kB, %ld descriptors, %ld threads\n", when, f.rss_kb, f.descriptors, f.threads);
}

// One road case: devices, with a broker and ws_clients clients or with nobody listening.
bool road_case(int devices, int ws_clients, bool with_broker, double seconds, const fs::path& work) {
    std::unique_ptr<morvex::testing::mosquitto_broker> broker;
    if (with_broker) {
        broker = std::make_unique<morvex::testing::mosquitto_broker>();
    }
    service_process service(service_binary(), devices, work / "service.log");
    std::unique_ptr<broker_watch> watch;
    if (broker) {
        watch = std::make_unique<broker_watch>(*broker);
        add_broker("bench", broker->plain_port());
    }
    std::vector<std::unique_ptr<ws_client>> clients;
    for (int i = 0; i < ws_clients; ++i) {
        clients.push_back(std::make_unique<ws_client>(true));
    }
    // Warm-up: every device added, every client caught up.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto start = clock_type::now();
    for (auto& client : clients) {
        client->received().open_window(start);
    }
    if (watch) {
        watch->values().open_window(start);
    }
    const auto before = figures_of(service.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = figures_of(service.pid());
    const auto end = clock_type::now();
    const double window = std::chrono::duration<double>(end - start).count();
    const auto expected = serials(devices);

    double ws_rate = 0;
    clock_type::duration ws_worst{};
    for (auto& client : clients) {
        ws_rate += static_cast<double>(client->received().count()) / window;
        ws_worst = std::max(ws_worst, client->received().worst_gap(expected, end));
    }
    if (!clients.empty()) {
        ws_rate /= static_cast<double>(clients.size());
    }
    const double mqtt_rate = watch ? static_cast<double>(watch->values().count()) / window : 0;
    const auto mqtt_worst = watch ? watch->values().worst_gap(expected, end) : clock_type::duration{};
    const double cpu = (after.cpu_seconds - before.cpu_seconds) / window;
    const auto ms = [](clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const bool fresh = ms(ws_worst) <= 1000 && ms(mqtt_worst) <= 1000;

    std::printf("%d devices (%d updates/s offered), %s, %d WebSocket clients, %.1f s:\n", devices, devices * 20,
                with_broker ? "one broker" : "no broker", ws_clients, window);
    if (with_broker || ws_clients > 0) {
        std::printf("  carried: %.0f updates/s per WebSocket client, %.0f values/s to the broker\n", ws_rate,
                    mqtt_rate);
        std::printf("  longest wait for a device's update: WebSocket %.0f ms, MQTT %.0f ms -> %s\n", ms(ws_worst),
                    ms(mqtt_worst), fresh ? "every client got every device at least once a second" : "MISSED");
    }
    std::printf("  service CPU: %.3f cores\n", cpu);
    print_threads(before, after, window);
    print_process("start", before);
    print_process("end", after);
    return true;
}

// The soak: one broker stays, the other is killed and restarted every 10 s; after each
// restart it must get every device's connected event, meta and values.
bool soak(double seconds, const fs::path& work) {
    constexpr int devices = 100;
    morvex::testing::mosquitto_broker steady;
    morvex::testing::mosquitto_broker flaky;
    service_process service(service_binary(), devices, work / "service.log");
    add_broker("steady", steady.plain_port());
    add_broker("flaky", flaky.plain_port());
    broker_watch steady_watch(steady);
    std::vector<std::unique_ptr<ws_client>> clients;
    for (int i = 0; i < 19; ++i) {
        clients.push_back(std::make_unique<ws_client>(true));
    }
    clients.push_back(std::make_unique<ws_client>(false));
    std::atomic<bool> loading{true};
    std::atomic<std::size_t> requests{0};
    std::thread http_load([&] {
        while (loading) {
            requests += http_request("GET", "/3.8.0/devices/usb/measurements") == 200;
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto before = figures_of(service.pid());
    const auto start = clock_type::now();
    for (auto& client : clients) {
        client->received().open_window(start);
    }
    steady_watch.values().open_window(start);

    std::set<std::string> expected_topics;
    for (const auto& serial : serials(devices)) {
        for (const char* kind : {"events/", "meta/", "values/"}) {
            expected_topics.insert(kind + serial);
        }
    }
    int restarts = 0;
    int complete = 0;
    int values_complete = 0;
    while (seconds_since(start) + 10 <= seconds) {
        std::this_thread::sleep_for(std::chrono::seconds(10) - std::chrono::seconds(3));
        flaky.kill();
        flaky.restart();
        ++restarts;
        // The service's client reconnects (50 to 500 ms back-off) and replays; a watcher that
        // subscribes later still sees the replay's messages as they are repeated by the updates,
        // but the events and meta only come with the replay, so the watcher subscribes at once.
        broker_watch watch(flaky);
        const auto deadline = clock_type::now() + std::chrono::seconds(5);
        std::set<std::string> missing;
        do {
            std::this_thread::sleep_for(milliseconds(100));
            const auto seen = watch.topics();
            missing.clear();
            std::set_difference(expected_topics.begin(), expected_topics.end(), seen.begin(), seen.end(),
                                std::inserter(missing, missing.end()));
        } while (!missing.empty() && clock_type::now() < deadline);
        if (missing.empty()) {
            ++complete;
        } else {
            std::printf("  restart %d: %zu of %zu topics missing, first %s\n", restarts, missing.size(),
                        expected_topics.size(), missing.begin()->c_str());
        }
        // The watcher may subscribe after the service has already replayed the events and meta to
        // the restarted broker; the values keep coming, so only a missing value is a failure.
        if (std::none_of(missing.begin(), missing.end(),
                         [](const std::string& topic) { return topic.rfind("values/", 0) == 0; })) {
            ++values_complete;
        }
    }
    const auto remaining = seconds - seconds_since(start);
    if (remaining > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
    }
    const auto after = figures_of(service.pid());
    const auto end = clock_type::now();
    loading = false;
    http_load.join();
    const double window = std::chrono::duration<double>(end - start).count();
    clock_type::duration worst{};
    const auto expected = serials(devices);
    for (std::size_t i = 0; i + 1 < clients.size(); ++i) {
        worst = std::max(worst, clients[i]->received().worst_gap(expected, end));
    }
    std::printf("soak %.0f s: 100 devices, 20 WebSocket clients (one not reading), two brokers, HTTP load\n", window);
    std::printf("  HTTP: %.0f requests/s answered\n", static_cast<double>(requests.load()) / window);
    std::printf("  longest wait of a reading WebSocket client for a device: %.0f ms\n",
                std::chrono::duration<double, std::milli>(worst).count());
    std::printf("  the client that stopped reading: %s\n",
                clients.back()->closed() ? "closed by the service" : "still connected");
    std::printf("  restarted broker: %d of %d restarts got every device's connected event, meta and values; "
                "%d of %d every device's values\n",
                complete, restarts, values_complete, restarts);
    std::printf("  service CPU: %.3f cores\n", (after.cpu_seconds - before.cpu_seconds) / window);
    print_threads(before, after, window);
    print_process("start", before);
    print_process("end", after);
    return values_complete == restarts;
}

}  // namespace

int main(int argc, char** argv) {
    if (!morvex::testing::isolated()) {
        std::fprintf(stderr, "bench_road: run it under scripts/isolate.sh --net\n");
        return 1;
    }
    std::string mode = "short";
    double seconds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--binary" && i + 1 < argc) {
            binary_override() = fs::absolute(argv[++i]);
        } else if ((arg == "--road" || arg == "--soak") && i + 1 < argc) {
            mode = arg.substr(2);
            seconds = std::stod(argv[++i]);
        }
    }
    const fs::path work = fs::temp_directory_path() / ("bench_road_" + std::to_string(getpid()));
    fs::create_directories(work);
    bool ok = true;
    try {
        if (mode == "soak") {
            ok = soak(seconds, work);
        } else {
            const std::vector<int> sizes = mode == "road" ? std::vector<int>{2, 100, 1000} : std::vector<int>{2, 100};
            for (const int devices : sizes) {
                ok = road_case(devices, 10, true, seconds, work) && ok;
            }
            ok = road_case(100, 0, false, seconds, work) && ok;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_road: %s\n", error.what());
        ok = false;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return ok ? 0 : 1;
}
