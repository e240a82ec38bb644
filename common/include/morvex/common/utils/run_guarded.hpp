#pragma once

// Runs work and logs at error what it throws, so that no exception leaves it: for the tasks of an
// executor and the callbacks into other code, where an exception would end a thread or the process.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace morvex::common {

namespace detail {

// Logs "<context> threw: <what()>", or "<context> threw an unknown exception" for anything
// that is no std::exception, at the given source location.
void log_thrown(const std::exception_ptr& thrown, std::string_view context, const char* file,
                std::uint64_t line) noexcept;

}  // namespace detail

// True when work returned normally. context names the work in the log line: text, or a callable
// that makes the text, called only when something was thrown.
template <typename Context, typename Work>
bool run_guarded(const Context& context, Work&& work, const char* file = __builtin_FILE(),
                 std::uint64_t line = __builtin_LINE()) noexcept {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        const auto thrown = std::current_exception();
        if constexpr (std::is_invocable_v<const Context&>) {
            try {
                detail::log_thrown(thrown, std::string(context()), file, line);
            } catch (...) {
                detail::log_thrown(thrown, "work", file, line);
            }
        } else {
            detail::log_thrown(thrown, std::string_view(context), file, line);
        }
        return false;
    }
}

}  // namespace morvex::common
