// Feeds arbitrary bytes to both client request parsers and to the request rewriter, the
// code that reads what any local process may send the forwarder.
#include "origin_form_rewriter.h"
#include "request_parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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

void checkHttp(std::string_view bytes) {
    const HttpRequestHead head = parseHttpRequestHead(bytes);
    if (head.status == ParseStatus::complete) {
        if (head.length > bytes.size()) {
            __builtin_trap();
        }
        // The rewritten head must end in the blank line that closes a head.
        if (!head.tunnel && !originFormHead(head).ends_with("\r\n\r\n")) {
            __builtin_trap();
        }
        bodyFramingOf(head);
        RelayBuffer input;
        RelayBuffer output;
        input.append(bytes.substr(0, RelayBuffer::kCapacity));
        OriginFormRewriter rewriter(head.destination);
        rewriter.transfer(input, output);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkSocks(bytes);
    checkHttp(bytes);
    return 0;
}
