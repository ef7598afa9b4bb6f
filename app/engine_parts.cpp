#include "app/engine_parts.h"

#include <memory>
#include <utility>

#include <QStandardPaths>
#include <QString>

#include "engine/upload_client.h"
#include "platform/compositor_check.h"
#include "platform/desktop_factory.h"
#include "shell/error_page_folder.h"
#include "shell/system_proxy_resolver.h"

namespace quillmere {

EngineParts make_engine_parts(const std::filesystem::path& program_dir) {
    auto state = std::make_shared<AppState>();
    std::shared_ptr<Desktop> desktop = make_desktop();
    const ErrorPagePlace pages =
        error_page_place(QString::fromStdWString(program_dir.wstring()),
                         QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    UploadOptions options;
    options.error_page_dir = pages.folder;
    options.log_error_page_path = pages.away_from_program;
    options.proxy_resolver = std::make_shared<SystemProxyResolver>();
    // The uploader reads the settings through a reference, so it keeps the state alive.
    std::shared_ptr<const UploadClient> uploader(
        new UploadClient(*state, std::move(options)),
        [state](const UploadClient* client) { delete client; });
    return EngineParts{std::move(state), std::move(desktop), std::move(uploader), program_dir,
                       compositor_running};
}

}  // namespace quillmere
