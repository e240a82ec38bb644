/*
 * Sends each queued client request to the device and routes each reply to the matching user
 * callback. Every on_send_* method first clears the slot or pops the queue entry that scheduled
 * it, then submits through device_. A missing device or a refused submission reaches
 * submitted(false), which stops the client. A failed reply is logged and stops the client, with
 * two exceptions: the legacy calibration write, and the kvn140 asc read when its failure callback
 * is set. A successful reply reaches its callback only if started_ is still set when the reply
 * arrives and that callback is set.
 */
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/protocol/usb/client.hpp"
#include "morvex/protocol/usb/sensor_transport.hpp"

// The submission of every command and the handling of its reply. Each result handler holds a
// copy of the start token, so a stop takes effect only once every handler submitted before it
// has been released.

namespace morvex::protocol::usb {

// Takes whether the submission went out, and false from a null device_ too; only the refusal to
// submit is handled here, while a reply that fails later is handled inside each result handler.
void client::submitted(bool ok) {
    if (!ok) {
        stop();
    }
}

void client::on_send_number_channels_command() {
    MORVEX_ZONE_SCOPED;
    // Cleared before the submission whether or not it succeeds, so a refused send does not leave
    // the slot filled.
    number_channels_slot_ = {};
    // With no device_ the && short-circuits, nothing is submitted and submitted(false) stops the
    // client.
    submitted(device_ && device_->number_channels(request_timeout_, [this, token = start_token_](bool ok, std::uint8_t count) {
        if (!ok) {
            MORVEX_LOG(warning, "unable to get number of channels for client with serial_number({})",
                       common::loggable_text(serial_number_));
            stop();
            return;
        }
        // started_ is read when the reply arrives, so a reply that arrives after a stop is dropped
        // even though its request was sent.
        if (started_ && number_channel_recevied_callback_) {
            number_channel_recevied_callback_(count);
        }
    }));
}

void client::on_send_channel_chip_id_command(std::uint8_t channel) {
    MORVEX_ZONE_SCOPED;
    // The queue entry is consumed before the submission, so a refused submission stops the client
    // rather than leaving the entry to be sent again.
    chip_id_queue_.pop_front();
    submitted(device_ && device_->chip_id(request_timeout_, channel,
                                          [this, token = start_token_](bool ok, std::uint8_t ch, std::uint16_t chip) {
                                              if (!ok) {
                                                  MORVEX_LOG(warning,
                                                             "unable to get chip_id for channel({}) for client with "
                                                             "serial_number({})",
                                                             ch, common::loggable_text(serial_number_));
                                                  stop();
                                                  return;
                                              }
                                              if (started_ && channel_chip_id_received_callback_) {
                                                  channel_chip_id_received_callback_(ch, chip);
                                              }
                                          }));
}

void client::on_send_channel_calibration_command(std::uint8_t channel) {
    MORVEX_ZONE_SCOPED;
    // Popped before submitting, as for the chip id queue.
    calibration_queue_.pop_front();
    submitted(device_ &&
              device_->calibration(request_timeout_, channel,
                                   [this, token = start_token_](bool ok, std::uint8_t ch,
                                                                const std::vector<std::uint8_t>& bytes) {
                                       if (!ok) {
                                           MORVEX_LOG(warning,
                                                      "unable to get calibration for channel({}) for client with "
                                                      "serial_number({})",
                                                      ch, common::loggable_text(serial_number_));
                                           stop();
                                           return;
                                       }
                                       if (started_ && channel_calibration_received_callback_) {
                                           channel_calibration_received_callback_(ch, bytes);
                                       }
                                   }));
}

void client::on_send_channel_user_calibration_command(std::uint8_t channel) {
    MORVEX_ZONE_SCOPED;
    user_calibration_queue_.pop_front();
    submitted(device_ && device_->user_calibration(
                             request_timeout_, channel,
                             [this, token = start_token_](bool ok, bool supported, std::uint8_t ch,
                                                          const point_array& points) {
                                 if (!ok) {
                                     MORVEX_LOG(warning,
                                                "unable to get user calibration for channel({}) for client with "
                                                "serial_number({})",
                                                ch, common::loggable_text(serial_number_));
                                     stop();
                                     return;
                                 }
                                 if (started_ && channel_user_calibration_received_callback_) {
                                     channel_user_calibration_received_callback_(ch, supported, points);
                                 }
                             }));
}

void client::on_send_channel_raw_command(std::uint8_t channel) {
    MORVEX_ZONE_SCOPED;
    // Popped before submitting, as for the other per-channel queues.
    raw_queue_.pop_front();
    submitted(device_ &&
              device_->raw(request_timeout_, channel,
                           [this, token = start_token_](bool ok, std::uint8_t ch, const std::vector<std::uint8_t>& bytes) {
                               if (!ok) {
                                   MORVEX_LOG(warning,
                                              "unable to get raw for channel({}) for client with serial_number({})", ch,
                                              common::loggable_text(serial_number_));
                                   stop();
                                   return;
                               }
                               if (started_ && channel_raw_received_callback_) {
                                   channel_raw_received_callback_(ch, bytes);
                               }
                           }));
}

void client::on_send_set_legacy_user_calibration_command(std::uint8_t channel, std::uint8_t index, double x,
                                                         double y) {
    MORVEX_ZONE_SCOPED;
    legacy_user_calibration_queue_.pop_front();
    // The first legacy write after a start is a probe: its transfer failures are not logged.
    submitted(device_ && device_->set_legacy_user_calibration(
                             request_timeout_, channel, index, x, y,
                             [this, token = start_token_, channel, index](bool ok) {
                                 // Set on every reply, success or failure, so writes submitted
                                 // after this point pass true below.
                                 legacy_reply_seen_ = true;
                                 // A failed legacy write does not stop the client: the callback
                                 // receives ok as it came and decides.
                                 if (started_ && legacy_user_calibration_sent_callback_) {
                                     legacy_user_calibration_sent_callback_(ok, channel, index);
                                 }
                             },
                             legacy_reply_seen_));
}

void client::on_send_set_user_calibration_points_command(std::uint8_t channel, std::uint8_t index, double x,
                                                         double y) {
    MORVEX_ZONE_SCOPED;
    user_calibration_points_queue_.pop_front();
    submitted(device_ && device_->set_user_calibration_points(
                             request_timeout_, channel, index, x, y,
                             [this, token = start_token_, channel, index](bool ok) {
                                 if (!ok) {
                                     MORVEX_LOG(warning,
                                                "unable to set user calibration points for channel({}) for client "
                                                "with serial_number({})",
                                                channel, common::loggable_text(serial_number_));
                                     stop();
                                     return;
                                 }
                                 if (started_ && user_calibration_points_sent_callback_) {
                                     // Passes true because every failure has already returned
                                     // above.
                                     user_calibration_points_sent_callback_(true, channel, index);
                                 }
                             }));
}

void client::on_send_set_user_calibration_coeffs_command(std::uint8_t channel, std::uint8_t index, double coeff) {
    MORVEX_ZONE_SCOPED;
    // Popped before submitting, so a refused submission stops the client without resending the
    // entry.
    user_calibration_coeffs_queue_.pop_front();
    submitted(device_ && device_->set_user_calibration_coeffs(
                             request_timeout_, channel, index, coeff,
                             [this, token = start_token_, channel, index](bool ok) {
                                 if (!ok) {
                                     MORVEX_LOG(warning,
                                                "unable to set user calibration coeffs for channel({}) for client "
                                                "with serial_number({})",
                                                channel, common::loggable_text(serial_number_));
                                     stop();
                                     return;
                                 }
                                 if (started_ && user_calibration_coeffs_sent_callback_) {
                                     // Only channel and index are reported; the coefficient is not
                                     // echoed back.
                                     user_calibration_coeffs_sent_callback_(channel, index);
                                 }
                             }));
}

void client::on_send_get_kvn140_asc_command() {
    MORVEX_ZONE_SCOPED;
    // Cleared before the submission, whether or not it succeeds.
    get_kvn140_asc_slot_ = {};
    submitted(device_ && device_->get_kvn140_asc(request_timeout_, [this, token = start_token_](bool ok, bool enabled) {
        if (!ok) {
            // With a failure callback set while started, the failed read goes to it and the client
            // keeps running. Otherwise the failure is logged and stops the client, including after
            // a stop, when started_ is false.
            if (started_ && kvn140_get_asc_failed_callback_) {
                kvn140_get_asc_failed_callback_();
                return;
            }
            MORVEX_LOG(warning, "unable to get kvn140 asc for client with serial_number({})",
                       common::loggable_text(serial_number_));
            stop();
            return;
        }
        if (started_ && kvn140_get_asc_received_callback_) {
            kvn140_get_asc_received_callback_(enabled);
        }
    }));
}

void client::on_send_set_kvn140_asc_command(bool enabled) {
    MORVEX_ZONE_SCOPED;
    set_kvn140_asc_slot_ = {};
    submitted(device_ &&
              device_->set_kvn140_asc(request_timeout_, enabled, [this, token = start_token_](bool ok, bool value) {
                  if (!ok) {
                      MORVEX_LOG(warning, "unable to set kvn140 asc for client with serial_number({})",
                                 common::loggable_text(serial_number_));
                      stop();
                      return;
                  }
                  if (started_ && kvn140_set_asc_sent_callback_) {
                      kvn140_set_asc_sent_callback_(value);
                  }
              }));
}

void client::on_send_set_kvn140_frc_command(std::int32_t value) {
    MORVEX_ZONE_SCOPED;
    set_kvn140_frc_slot_ = {};
    submitted(device_ &&
              device_->set_kvn140_frc(request_timeout_, value, [this, token = start_token_](bool ok, std::int32_t v) {
                  if (!ok) {
                      MORVEX_LOG(warning, "unable to set kvn140 frc for client with serial_number({})",
                                 common::loggable_text(serial_number_));
                      stop();
                      return;
                  }
                  if (started_ && kvn140_set_frc_sent_callback_) {
                      kvn140_set_frc_sent_callback_(v);
                  }
              }));
}

void client::on_send_set_kvn280_kz_command(std::int32_t value) {
    MORVEX_ZONE_SCOPED;
    set_kvn280_kz_slot_ = {};
    submitted(device_ &&
              device_->set_kvn280_kz(request_timeout_, value, [this, token = start_token_](bool ok, std::int32_t v) {
                  if (!ok) {
                      MORVEX_LOG(warning, "unable to set kvn280 kz for client with serial_number({})",
                                 common::loggable_text(serial_number_));
                      stop();
                      return;
                  }
                  if (started_ && kvn280_set_kz_sent_callback_) {
                      kvn280_set_kz_sent_callback_(v);
                  }
              }));
}

}  // namespace morvex::protocol::usb
