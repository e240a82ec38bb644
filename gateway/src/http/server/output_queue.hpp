#pragma once

// What a connection has still to write, as a list of byte runs: small pieces are gathered into
// one run, a large body is taken over as a run of its own instead of being copied, a shared body
// is referred to where it lies, and the runs go out in one gathered write.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>

namespace morvex::gateway::http::server {

class output_queue {
public:
    // Bodies from this size on are taken over rather than copied.
    static constexpr std::size_t own_run_from = 4096;

    void append(std::string_view bytes) {
        if (runs_.empty() || !tail_open_) {
            runs_.emplace_back();
            tail_open_ = true;
        }
        runs_.back().owned.append(bytes);
        size_ += bytes.size();
    }
    void append(std::string&& bytes) {
        if (bytes.size() < own_run_from) {
            append(std::string_view(bytes));
            return;
        }
        size_ += bytes.size();
        runs_.push_back(run{std::move(bytes), nullptr});
        tail_open_ = false;
    }
    // Whatever its size: the buffer stays shared, and alive until it has been written.
    void append(std::shared_ptr<const std::string> shared) {
        if (!shared || shared->empty()) {
            return;
        }
        size_ += shared->size();
        runs_.push_back(run{{}, std::move(shared)});
        tail_open_ = false;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        runs_.clear();
        size_ = 0;
        tail_open_ = false;
    }
    void swap(output_queue& other) noexcept {
        runs_.swap(other.runs_);
        std::swap(size_, other.size_);
        std::swap(tail_open_, other.tail_open_);
    }
    // Valid while the queue is neither changed nor destroyed.
    std::vector<asio::const_buffer> buffers() const {
        std::vector<asio::const_buffer> out;
        out.reserve(runs_.size());
        for (const auto& run : runs_) {
            out.push_back(asio::buffer(run.bytes()));
        }
        return out;
    }

private:
    struct run {
        std::string owned;
        std::shared_ptr<const std::string> shared;
        std::string_view bytes() const { return shared ? std::string_view(*shared) : std::string_view(owned); }
    };
    std::vector<run> runs_;
    std::size_t size_ = 0;
    bool tail_open_ = false;
};

}  // namespace morvex::gateway::http::server
