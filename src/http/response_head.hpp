#pragma once
// An answer's status line and header fields as they go on the wire, ahead of its body.

#include <string>

#include "http/message.hpp"

namespace zel::http {

// Writes the head of `response` into `out` (emptied first, its capacity kept for the next
// answer) and drops a body that its status forbids. The head carries the body's length; an
// answer to HEAD (`head`, stripped by strip_for_head) keeps the length it names. `keep_alive`
// false asks the client to close.
void write_response_head(std::string& out, Response& response, bool keep_alive, bool head);

}  // namespace zel::http
