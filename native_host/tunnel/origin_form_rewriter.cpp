/*
 * Rewrites one origin's requests in a loop. transfer hands each head to transferHead, which parses
 * it, checks its destination, writes the origin-form head and records the body framing. transfer
 * then copies a counted body, or everything once a body is chunked, until input is empty or output
 * is full.
 */
#include "origin_form_rewriter.h"

#include <algorithm>

namespace velmora::tunnel {

OriginFormRewriter::Result OriginFormRewriter::transfer(RelayBuffer& input, RelayBuffer& output) {
    while (!input.empty() && output.space() > 0) {
        if (stage_ == Stage::head) {
            const std::size_t before = input.data().size();
            const Result result = transferHead(input, output);
            // The loop goes on only if a head was written and consumed. If the input is unchanged,
            // transferHead is waiting, and looping again would spin.
            if (result != Result::more || input.data().size() == before) {
                return result; // refused, or waiting for the rest of a head or for room
            }
            continue;
        }
        std::size_t count = std::min(input.data().size(), output.space());
        if (stage_ == Stage::body) {
            // With 100 bytes buffered and bodyLeft_ 30, only 30 are copied. The other 70 belong to
            // the next request's head.
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, bodyLeft_));
            bodyLeft_ -= count;
        }
        output.append(input.data().substr(0, count));
        input.consume(count);
        if (stage_ == Stage::body && bodyLeft_ == 0) {
            stage_ = Stage::head;
        }
    }
    return Result::more;
}

OriginFormRewriter::Result OriginFormRewriter::transferHead(RelayBuffer& input,
                                                            RelayBuffer& output) {
    const HttpRequestHead head = parseHttpRequestHead(input.data());
    if (head.status == ParseStatus::incomplete) {
        // A head that fills the whole input buffer can never complete, so it is refused instead of
        // awaited.
        return input.full() ? Result::invalid : Result::more;
    }
    if (head.status == ParseStatus::invalid || head.tunnel) {
        return Result::invalid;
    }
    if (head.destination != destination_) {
        return Result::otherDestination;
    }
    const std::string rewritten = originFormHead(head);
    if (rewritten.size() > output.space()) {
        return Result::more; // waits until the upstream has taken what is queued
    }
    const BodyFraming framing = bodyFramingOf(head);
    if (framing.kind == BodyFraming::Kind::invalid) {
        return Result::invalid;
    }
    // Nothing is written or consumed until every check has passed, so a refused or postponed head
    // leaves both buffers as they were.
    output.append(rewritten);
    input.consume(head.length);
    bodyLeft_ = framing.length;
    stage_ = framing.kind == BodyFraming::Kind::chunked ? Stage::passThrough
             : bodyLeft_ > 0                            ? Stage::body
                                                        : Stage::head;
    return Result::more;
}

} // namespace velmora::tunnel
