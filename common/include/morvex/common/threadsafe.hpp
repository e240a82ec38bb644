#pragma once

#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "morvex/common/utils/profiler.hpp"

namespace morvex::common {

namespace detail {
template <typename T>
struct is_string_map : std::false_type {};
template <typename V, typename C, typename A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};
}  // namespace detail

// A named value behind its own mutex; every read or change of the value holds the mutex.
template <typename T>
class threadsafe {
public:
    // The value with its mutex held: access through * and ->, released when destroyed.
    template <typename Value>
    class locked {
    public:
        locked(std::mutex& mutex, Value& value) : lock_(mutex), value_(value) {}
        Value& operator*() const { return value_; }
        Value* operator->() const { return &value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        Value& value_;
    };

    threadsafe(T value, std::string name) : name_(std::move(name)), value_(std::move(value)) {}
    threadsafe(const threadsafe&) = delete;
    threadsafe& operator=(const threadsafe&) = delete;

    const std::string& name() const { return name_; }

    locked<T> lock() { return locked<T>(mutex_, value_); }
    locked<const T> lock() const { return locked<const T>(mutex_, value_); }

    // Runs action on the value with the mutex held and returns what it returns.
    template <typename Action>
    decltype(auto) with(Action&& action) {
        std::lock_guard<std::mutex> hold(mutex_);
        return std::forward<Action>(action)(value_);
    }
    template <typename Action>
    decltype(auto) with(Action&& action) const {
        std::lock_guard<std::mutex> hold(mutex_);
        return std::forward<Action>(action)(value_);
    }

    T copy() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return value_;
    }

    // For maps keyed by strings: the mapped value, or a value-initialised one (no entry added).
    auto get(const std::string& key) const
        requires detail::is_string_map<T>::value
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = value_.find(key);
        return found == value_.end() ? typename T::mapped_type{} : found->second;
    }

    // For maps keyed by strings: assigns the value, inserting the entry when absent.
    template <typename Mapped>
        requires detail::is_string_map<T>::value
    void set(const std::string& key, Mapped&& mapped) {
        std::lock_guard<std::mutex> hold(mutex_);
        value_.insert_or_assign(key, std::forward<Mapped>(mapped));
    }

private:
    std::string name_;
    T value_;
    mutable MORVEX_LOCKABLE(std::mutex, mutex_, "threadsafe mutex");
};

}  // namespace morvex::common
