// Pong (code 7): the answer to a ping; no bytes follow the code.

#include "reader_invoke.hpp"

namespace morvex::veskonet::tcp {

bool response_reader::deliver_pong() {
    invoke("pong", callbacks.pong);
    expect_header();
    return true;
}

}  // namespace morvex::veskonet::tcp
