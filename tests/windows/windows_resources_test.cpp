// The program's resources, linked into this test as into the program: the icon, the version
// and the manifest, read back the way Windows reads them and, where the system honours the
// manifest, by their effect.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The bytes of one resource of this program; empty when there is none.
std::string resource(LPCWSTR type, int id) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return std::string(bytes, SizeofResource(nullptr, found));
}

std::vector<char> version_block() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data())) {
        block.clear();
    }
    return block;
}

std::wstring version_string(std::vector<char>& block, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) {
        return {};
    }
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

TEST(WindowsResources, TheIconIsSerIco) {
    // An .ico file starts with reserved 0, type 1 and the number of pictures; the icon
    // group resource has the same header.
    std::ifstream file(std::string(QUILLMERE_SOURCE_DIR) + "/app/ser.ico", std::ios::binary);
    const std::string ico((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GE(ico.size(), 6u);
    const std::string group = resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, 1);
    ASSERT_GE(group.size(), 6u) << "no icon group 1";
    EXPECT_EQ(group.substr(0, 6), ico.substr(0, 6));

    for (const int side : {16, 32, 48}) {
        SCOPED_TRACE(side);
        HANDLE icon =
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, side);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
}

TEST(WindowsResources, TheVersionIsTheProjects) {
    std::vector<char> block = version_block();
    ASSERT_FALSE(block.empty()) << "no version resource";
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), QUILLMERE_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), QUILLMERE_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), QUILLMERE_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(version_string(block, L"ProductName"), L"Quillmere");
    EXPECT_EQ(version_string(block, L"OriginalFilename"), L"quillmere.exe");
    EXPECT_EQ(version_string(block, L"FileVersion"), widen(QUILLMERE_VERSION));
    EXPECT_EQ(version_string(block, L"ProductVersion"), widen(QUILLMERE_VERSION));
}

TEST(WindowsResources, TheManifestAsksForWhatTheProgramNeeds) {
    const std::string manifest = resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, 1);
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    const std::vector<std::string> wanted = {
        R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>)",
        R"(<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>)",
        R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
    };
    for (const std::string& piece : wanted) {
        EXPECT_NE(manifest.find(piece), std::string::npos) << piece;
    }
}

TEST(WindowsResources, TheManifestTakesEffect) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "active code page";
}

}  // namespace
