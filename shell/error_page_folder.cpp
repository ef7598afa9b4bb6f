#include "shell/error_page_folder.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace quillmere {

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseSensitive;
#endif

bool is_within(const QString& path, const QString& root) {
    const QString folder = QDir::cleanPath(root);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.compare(folder, PATH_CASE) == 0 || path.startsWith(prefix, PATH_CASE);
}

std::filesystem::path to_path(const QString& folder) {
    return std::filesystem::path(QDir::toNativeSeparators(folder).toStdWString());
}

}  // namespace

QStringList install_roots() {
#ifdef Q_OS_WIN
    QStringList roots;
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const QString folder = qEnvironmentVariable(variable);
        if (!folder.isEmpty()) roots << QDir::fromNativeSeparators(folder);
    }
    return roots;
#else
    return {QStringLiteral("/usr"), QStringLiteral("/opt")};
#endif
}

ErrorPagePlace error_page_place(const QString& program_dir, const QString& user_data_dir,
                                const QStringList& roots) {
    const QFileInfo folder(program_dir);
    // Links resolved, so that a link into /usr counts as /usr.
    const QString canonical = folder.canonicalFilePath();
    const QString real =
        canonical.isEmpty() ? QDir::cleanPath(folder.absoluteFilePath()) : canonical;
    const bool installed =
        std::any_of(roots.begin(), roots.end(),
                    [&](const QString& root) { return is_within(real, root); }) ||
        !folder.isDir() || !folder.isWritable();
    if (installed) return {to_path(user_data_dir), true};
    return {to_path(program_dir), false};
}

}  // namespace quillmere
