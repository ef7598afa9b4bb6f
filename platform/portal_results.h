#pragma once

#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/screencast_portal.h"

namespace quillmere {

// Throws ScreenCastError naming what failed when code, an sd-bus result, is an error.
void check_bus(int code, const char* what);

// The values of a portal Request's results that a screen-cast session reads.
struct Results {
    std::string session_handle;
    std::string restore_token;
    std::vector<PortalStream> streams;
};

// Reads the a{sv} of results at the message's cursor; unknown keys are skipped. Throws
// ScreenCastError when the message is not as the portal documents it.
Results read_results(sd_bus_message* m);

}  // namespace quillmere
