#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/desktop.h"
#include "platform/owned_fd.h"

namespace quillmere {

// Why screen sharing could not start, in words for the run log.
class ScreenCastError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How the pointer reaches the stream, as the portal's cursor modes name them.
enum class CursorMode : std::uint32_t {
    hidden = 1,    // not in the picture
    embedded = 2,  // drawn into the picture
    metadata = 4,  // not in the picture; its position comes beside each frame
};

// Picks the mode for a portal offering the modes in the bit set available: metadata (not drawn,
// but its picture comes beside each frame, so it can be drawn in or left out as the check box
// says), else hidden, else embedded.
CursorMode pick_cursor_mode(std::uint32_t available);

// One monitor the portal shares: its PipeWire node and, where the portal says, its place and
// size in the compositor's layout.
struct PortalStream {
    std::uint32_t node_id = 0;
    std::optional<Point> position;
    std::optional<Size> size;
};

// A screen-cast session granted by org.freedesktop.portal.ScreenCast: the PipeWire connection
// to read the monitors from, and the D-Bus connection that keeps the session alive.
class ScreenCastSession {
  public:
    // Asks the portal for all monitors, restoring an earlier consent from the token saved at
    // token_path (if any) and saving the new one. Blocks while the user answers the dialog.
    // Throws ScreenCastError when there is no session bus or portal, or the user refuses.
    explicit ScreenCastSession(const std::optional<std::filesystem::path>& token_path);
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // The PipeWire remote to connect to; ownership passes to the caller (once).
    OwnedFd take_pipewire_fd();
    const std::vector<PortalStream>& streams() const;
    CursorMode cursor_mode() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere
