// Feeds arbitrary bytes to the client request parsers and to the message framers, the
// code that reads what any local program may send the forwarder and what any origin
// may answer.
#include "http_framing.h"
#include "request_parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

using namespace velmora::tunnel;

namespace {

void checkSocks(std::string_view bytes) {
    const SocksGreeting greeting = parseSocksGreeting(bytes);
    if (greeting.status == ParseStatus::complete && greeting.length > bytes.size()) {
        __builtin_trap();
    }
    const std::string_view rest =
        greeting.status == ParseStatus::complete ? bytes.substr(greeting.length) : bytes;
    const SocksRequest request = parseSocksRequest(rest);
    if (request.status == ParseStatus::complete && request.length > rest.size()) {
        __builtin_trap();
    }
}

// Frames messages one after another, the way a kept-alive connection does; what a
// framer takes can never be more than it was given.
template <class Framer, class... Arguments>
void checkFraming(std::string_view bytes, Arguments... arguments) {
    while (!bytes.empty()) {
        Framer framer(arguments...);
        while (!framer.is_done()) {
            error_code error;
            const std::size_t used = framer.put(bytes, error);
            if (used > bytes.size()) {
                __builtin_trap();
            }
            bytes.remove_prefix(used);
            if (error || used == 0) {
                return;
            }
        }
        if constexpr (std::is_same_v<Framer, RequestFramer>) {
            if (!framer.tunnel() && !framer.originFormHead().ends_with("\r\n\r\n")) {
                __builtin_trap();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkSocks(bytes);
    checkFraming<RequestFramer>(bytes);
    checkFraming<ResponseFramer>(bytes, false);
    return 0;
}
