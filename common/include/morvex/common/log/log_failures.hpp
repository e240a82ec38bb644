#pragma once

namespace morvex::common {

// How a whole-file reader reports its failures.
enum class log_failures : int {
    all = 0,             // every failure
    except_missing = 1,  // every failure but a file that does not exist
    none = 2,            // nothing, parse errors included
};

}  // namespace morvex::common
