#pragma once

#include <string>

#include <httplib.h>

namespace velmora::standin {

// Writes a whole answer straight onto the connection that carries `request` and ends
// that connection. For answers the HTTP library would not produce: one without a
// Content-Type header, or one whose body stops short of its Content-Length.
// Returns false when the connection could not be found.
bool sendRawReply(const httplib::Request& request, int status, const std::string& contentType,
                  const std::string& body, size_t announcedLength);

} // namespace velmora::standin
