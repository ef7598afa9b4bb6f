#include <filesystem>

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "shell/error_page_folder.h"

namespace quillmere {
namespace {

// Windows' own install roots, as the environment names them (wine's prefix has them too).
TEST(ErrorPagePlaceOnWindows, ProgramFilesFoldersAreInstallRoots) {
    const QStringList roots = install_roots();
    ASSERT_FALSE(roots.isEmpty());
    const QString data = QStringLiteral("C:/Users/someone/AppData/Local/quillmere");
    QTemporaryDir unpacked;
    ASSERT_TRUE(unpacked.isValid());
    struct Case {
        const char* name;
        QString program_dir;
        bool installed;
    };
    const Case cases[] = {
        {"Program Files", roots.front() + QStringLiteral("/Quillmere"), true},
        {"Program Files in other letter case",
         roots.front().toUpper() + QStringLiteral("/Quillmere"), true},
        {"backslashes", QDir::toNativeSeparators(roots.front() + QStringLiteral("/Quillmere")),
         true},
        {"an unpacked copy in a folder of the user", unpacked.path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorPagePlace place = error_page_place(c.program_dir, data);
        EXPECT_EQ(place.away_from_program, c.installed);
        EXPECT_EQ(place.folder,
                  std::filesystem::path(
                      QDir::toNativeSeparators(c.installed ? data : c.program_dir).toStdWString()));
    }
}

}  // namespace
}  // namespace quillmere
