#pragma once

#include <memory>
#include <string>

#include <httplib.h>

namespace quillmere::testing {

// An HTTPS server with a key and certificate for 127.0.0.1 made now and trusted by nobody;
// the certificate's PEM goes to certificate_pem.
std::unique_ptr<httplib::Server> make_self_signed_server(std::string& certificate_pem);

}  // namespace quillmere::testing
