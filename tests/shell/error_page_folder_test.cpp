#include "shell/error_page_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>

#include "app/engine_parts.h"
#include "engine/upload_client.h"
#include "tests/shell/widget_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_recorder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

fs::path path_of(const QString& folder) {
    return fs::path(folder.toStdString());
}

TEST(ErrorPagePlace, BesideAWritableCopyElseInTheUsersDataFolder) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString root = scratch.filePath(QStringLiteral("usr"));
    const QString data = scratch.filePath(QStringLiteral("data"));
    for (const char* folder : {"usr/lib/quillmere", "usrlocal/quillmere", "portable/quillmere"}) {
        ASSERT_TRUE(QDir(scratch.path()).mkpath(QString::fromLatin1(folder)));
    }
    ASSERT_TRUE(QFile::link(scratch.filePath(QStringLiteral("usr/lib/quillmere")),
                            scratch.filePath(QStringLiteral("linked"))));
    std::ofstream(scratch.filePath(QStringLiteral("a_file")).toStdString()) << "x";

    struct Case {
        const char* name;
        QString program_dir;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"unpacked copy", scratch.filePath(QStringLiteral("portable/quillmere")), false},
        {"under an install root", scratch.filePath(QStringLiteral("usr/lib/quillmere")), true},
        {"the install root itself", root, true},
        {"a name that only starts like the root",
         scratch.filePath(QStringLiteral("usrlocal/quillmere")), false},
        {"a link into the root", scratch.filePath(QStringLiteral("linked")), true},
        {"a folder that is not there", scratch.filePath(QStringLiteral("gone")), true},
        {"a file, not a folder", scratch.filePath(QStringLiteral("a_file")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorPagePlace place = error_page_place(c.program_dir, data, {root});
        EXPECT_EQ(place.folder, path_of(c.installed ? data : c.program_dir));
        EXPECT_EQ(place.away_from_program, c.installed);
    }
}

TEST(ErrorPagePlace, UsrAndOptAreInstallRoots) {
    const QString data = QStringLiteral("/tmp/quillmere-data");
    for (const char* folder : {"/usr/lib/quillmere", "/usr/local/bin", "/opt/quillmere/bin"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(error_page_place(QString::fromLatin1(folder), data).away_from_program);
    }
}

// The window's engine parts, as the program makes them, writing the page of a non-JSON reply.
class ProgramErrorPages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(data_home_.isValid());
        ASSERT_TRUE(program_dir_.isValid());
        saved_data_home_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_home_.path().toUtf8());
        testing::ServerReply reply;
        reply.body = "<html>维护中</html>";
        reply.content_type = "text/html; charset=utf-8";
        server_.set_reply(reply);
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", saved_data_home_); }

    // The message the upload logged about its page.
    std::string upload_from(const fs::path& program_dir) {
        const EngineParts parts = make_engine_parts(program_dir);
        const auto log = testing::LogRecorder::attach(*parts.state);
        parts.state->url_var.set(server_.url());
        const UploadReply reply =
            parts.uploader->upload_webp(testing::uniform_picture(64, 48, {10, 20, 30}));
        EXPECT_EQ(reply["code"], 998);
        return log->messages().back();
    }

    testing::HttpTestServer server_;
    QTemporaryDir data_home_;
    QTemporaryDir program_dir_;
    QByteArray saved_data_home_;
};

const std::string SAVED = "保存错误页面：";

TEST_F(ProgramErrorPages, AnUnpackedCopyWritesBesideItselfAndNamesTheFile) {
    const std::string logged = upload_from(path_of(program_dir_.path()));
    ASSERT_TRUE(logged.starts_with(SAVED)) << logged;
    const std::string name = logged.substr(SAVED.size());
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_TRUE(fs::exists(path_of(program_dir_.path()) / name));
    EXPECT_TRUE(QDir(data_home_.path()).isEmpty());
}

TEST_F(ProgramErrorPages, AnInstalledCopyWritesIntoTheUsersDataFolderAndNamesThePath) {
    const QString data_folder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    ASSERT_TRUE(data_folder.startsWith(data_home_.path())) << data_folder.toStdString();

    const std::string logged = upload_from("/usr/lib/quillmere");
    ASSERT_TRUE(logged.starts_with(SAVED)) << logged;
    const fs::path page = logged.substr(SAVED.size());
    EXPECT_EQ(page.parent_path(), path_of(data_folder));
    std::ifstream in(page, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "<html>维护中</html>");
}

}  // namespace
}  // namespace quillmere
