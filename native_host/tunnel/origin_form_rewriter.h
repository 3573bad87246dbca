#pragma once

#include "relay_buffer.h"
#include "request_parser.h"

#include <cstdint>

namespace velmora::tunnel {

// Turns a client's stream of absolute-form proxy requests for one origin into the
// origin-form requests that origin expects, request by request, bodies passed through
// as they are. A chunked body ends the rewriting: what follows is passed on unchanged
// (origin servers accept absolute-form targets too).
class OriginFormRewriter {
public:
    explicit OriginFormRewriter(Destination destination)
        : destination_(std::move(destination)) {}

    enum class Result {
        more,             // everything possible was moved; call again when there is more
        otherDestination, // the next request is for another origin: this tunnel ends here
        invalid,          // the client's stream is not HTTP
    };
    // Moves bytes from `input` (consuming them) into `output` as far as it has room.
    Result transfer(RelayBuffer& input, RelayBuffer& output);

private:
    Result transferHead(RelayBuffer& input, RelayBuffer& output);

    enum class Stage { head, body, passThrough };

    Destination destination_;
    Stage stage_ = Stage::head;
    std::uint64_t bodyLeft_ = 0;
};

} // namespace velmora::tunnel
