#pragma once

#include <filesystem>

#include <QString>
#include <QStringList>

namespace quillmere {

// Where the program writes its error pages.
struct ErrorPagePlace {
    std::filesystem::path folder;
    // True when the folder is not the program's own, so the log names pages by their path.
    bool away_from_program = false;
};

// Folders under which a program counts as installed: /usr and /opt, or on Windows the
// Program Files folders.
QStringList install_roots();

// Beside the program when it runs from a folder the user may write to, as an unpacked copy
// does; in user_data_dir when it is installed, that is under one of roots or in a folder it
// cannot write to. An installed program must not write into its own folder: the package
// manager owns that folder, and a user usually cannot write there.
ErrorPagePlace error_page_place(const QString& program_dir, const QString& user_data_dir,
                                const QStringList& roots = install_roots());

}  // namespace quillmere
