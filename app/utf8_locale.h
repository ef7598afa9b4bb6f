#pragma once

namespace quillmere {

// Makes the character type of the process's locale UTF-8 when the environment gives another
// (a bare system starts programs in the C locale). Call before QApplication exists.
void use_utf8_character_type();

}  // namespace quillmere
