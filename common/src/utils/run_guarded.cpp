#include "morvex/common/utils/run_guarded.hpp"

#include "morvex/common/log/log.hpp"

namespace morvex::common::detail {

void log_thrown(const std::exception_ptr& thrown, std::string_view context, const char* file,
                std::uint64_t line) noexcept {
    try {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            log(severity_level::error, file, line, "[LOC] {}#L{} [MSG] {} threw: {}", context, error.what());
        } catch (...) {
            log(severity_level::error, file, line, "[LOC] {}#L{} [MSG] {} threw an unknown exception", context);
        }
    } catch (...) {
        // Nothing is left to tell it with when the log itself fails.
    }
}

}  // namespace morvex::common::detail
