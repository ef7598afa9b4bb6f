#pragma once

namespace quillmere {

// Lets assistive technology read the log view as the read-only text it shows: its text,
// selection and characters' places, through the platform's accessibility interface.
void install_log_view_accessible();

}  // namespace quillmere
