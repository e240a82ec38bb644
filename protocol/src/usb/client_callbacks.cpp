/*
 * Stores the callables the client invokes on its events: start calls the ready callback and
 * on_stop the unavailable one, while the rest are kept for the client's reply and completion
 * handlers. An empty callable is refused with a warning, except by the final setter, which stores
 * whatever it is given and so can also clear its callback.
 */
#include "morvex/protocol/usb/client.hpp"

#include "morvex/common/log/log.hpp"

namespace morvex::protocol::usb {

// Every setter keeps the callable stored so far when given an empty one.

void client::set_ready_callback(const ready_callback_t& callback) {
    // start invokes the stored callable right after started_ is set, so it may already queue
    // commands.
    if (!callback) {
        MORVEX_LOG(warning, "unable to set ready callback: callback is nullptr");
        return;
    }
    ready_callback_ = callback;
}

void client::set_unavailable_callback(const unavailable_callback_t& callback) {
    // on_stop invokes this after reset, so the client is no longer started when it runs.
    if (!callback) {
        MORVEX_LOG(warning, "unable to set unavailable callback: callback is nullptr");
        return;
    }
    unavailable_callback_ = callback;
}

void client::set_number_channel_recevied_callback(const number_channels_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set number channels sent callback: callback is nullptr");
        return;
    }
    number_channel_recevied_callback_ = callback;
}

void client::set_channel_chip_id_received_callback(const chip_id_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set channel chip id sent callback: callback is nullptr");
        return;
    }
    channel_chip_id_received_callback_ = callback;
}

// bytes_callback_t is shared with the raw setter; each stores into its own member.
void client::set_channel_calibration_received_callback(const bytes_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set channel calibration sent callback: callback is nullptr");
        return;
    }
    channel_calibration_received_callback_ = callback;
}

void client::set_channel_user_calibration_received_callback(const user_calibration_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set channel user calibration sent callback: callback is nullptr");
        return;
    }
    channel_user_calibration_received_callback_ = callback;
}

void client::set_channel_raw_received_callback(const bytes_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set channel raw sent callback: callback is nullptr");
        return;
    }
    channel_raw_received_callback_ = callback;
}

// point_sent_callback_t also serves user calibration points, but the legacy and points writes keep
// separate callbacks.
void client::set_legacy_user_calibration_sent_callback(const point_sent_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set legacy user calibration sent callback: callback is nullptr");
        return;
    }
    legacy_user_calibration_sent_callback_ = callback;
}

void client::set_user_calibration_points_sent_callback(const point_sent_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set user calibration points sent callback: callback is nullptr");
        return;
    }
    user_calibration_points_sent_callback_ = callback;
}

void client::set_user_calibration_coeffs_sent_callback(const coeff_sent_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set user calibration coeffs sent callback: callback is nullptr");
        return;
    }
    user_calibration_coeffs_sent_callback_ = callback;
}

// flag_callback_t covers both the asc read result and the asc write confirmation.
void client::set_kvn140_get_asc_received_callback(const flag_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set kvn140 asc received callback: callback is nullptr");
        return;
    }
    kvn140_get_asc_received_callback_ = callback;
}

void client::set_kvn140_set_asc_sent_callback(const flag_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set kvn140 asc sent callback: callback is nullptr");
        return;
    }
    kvn140_set_asc_sent_callback_ = callback;
}

// value_callback_t is shared with the kvn280 kz setter.
void client::set_kvn140_set_frc_sent_callback(const value_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set kvn140 frc sent callback: callback is nullptr");
        return;
    }
    kvn140_set_frc_sent_callback_ = callback;
}

void client::set_kvn280_set_kz_sent_callback(const value_callback_t& callback) {
    if (!callback) {
        MORVEX_LOG(warning, "unable to set kvn280 kz sent callback: callback is nullptr");
        return;
    }
    kvn280_set_kz_sent_callback_ = callback;
}

// No emptiness check here: an empty callable replaces the stored one and clears it.
void client::set_kvn140_get_asc_failed_callback(const ready_callback_t& callback) {
    kvn140_get_asc_failed_callback_ = callback;
}

}  // namespace morvex::protocol::usb
