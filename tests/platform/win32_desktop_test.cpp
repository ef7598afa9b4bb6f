#include "platform/win32_desktop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "engine/app_state.h"
#include "engine/screen_capture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// The four quarters of the test window, so that a grab from the wrong place or a swapped
// channel shows as a wrong colour.
constexpr Rgb kTopLeft{200, 30, 40};
constexpr Rgb kTopRight{20, 180, 60};
constexpr Rgb kBottomLeft{30, 60, 210};
constexpr Rgb kBottomRight{240, 220, 20};

COLORREF to_colorref(Rgb colour) {
    return RGB(colour.r, colour.g, colour.b);
}

// The virtual screen as Windows reports it, read apart from the backend.
Rect virtual_screen() {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// Lets the windows of this thread paint.
void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A borderless topmost window on the real desktop, painted in four coloured quarters.
class QuarteredWindow {
  public:
    explicit QuarteredWindow(Rect where) : where_(where) {
        register_class();
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"quillmere test",
                                  WS_POPUP, where.left, where.top, where.width, where.height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window_ == nullptr) {
            throw std::runtime_error("CreateWindowExW failed");
        }
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
        pump_messages();
    }
    ~QuarteredWindow() {
        DestroyWindow(window_);
        pump_messages();
    }
    QuarteredWindow(const QuarteredWindow&) = delete;
    QuarteredWindow& operator=(const QuarteredWindow&) = delete;

    Rect where() const { return where_; }

    // Makes this the foreground window, whose thread's cursor the desktop shows (wine shows
    // only that thread's).
    void activate() {
        SetForegroundWindow(window_);
        pump_messages();
    }

    // Where the window really is, as Windows reports it.
    Rect placed() const {
        RECT rect{};
        GetWindowRect(window_, &rect);
        return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    }

    // The window's pixels as they should be grabbed.
    Picture expected() const {
        const int half_w = where_.width / 2;
        const int half_h = where_.height / 2;
        Picture picture(where_.width, where_.height);
        picture.fill({0, 0, half_w, half_h}, kTopLeft);
        picture.fill({half_w, 0, where_.width - half_w, half_h}, kTopRight);
        picture.fill({0, half_h, half_w, where_.height - half_h}, kBottomLeft);
        picture.fill({half_w, half_h, where_.width - half_w, where_.height - half_h}, kBottomRight);
        return picture;
    }

  private:
    static constexpr const wchar_t* kClassName = L"QuillmereQuarteredWindow";

    static void register_class() {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &QuarteredWindow::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = kClassName;
        window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        RegisterClassW(&window_class);  // fails harmlessly once registered
    }

    static void fill(HDC dc, int left, int top, int right, int bottom, Rgb colour) {
        const RECT rect{left, top, right, bottom};
        HBRUSH brush = CreateSolidBrush(to_colorref(colour));
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        if (message != WM_PAINT) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        const int w = client.right;
        const int h = client.bottom;
        fill(dc, 0, 0, w / 2, h / 2, kTopLeft);
        fill(dc, w / 2, 0, w, h / 2, kTopRight);
        fill(dc, 0, h / 2, w / 2, h, kBottomLeft);
        fill(dc, w / 2, h / 2, w, h, kBottomRight);
        EndPaint(window, &paint);
        return 0;
    }

    Rect where_;
    HWND window_ = nullptr;
};

bool same_pixels(const Picture& a, const Picture& b) {
    return a.size() == b.size() &&
           std::equal(a.data(), a.data() + a.stride() * a.height(), b.data());
}

// The first pixel where the pictures differ, for failure messages.
std::string first_difference(const Picture& ours, const Picture& expected) {
    if (ours.size() != expected.size()) {
        return "sizes differ";
    }
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const Rgb a = ours.pixel(x, y);
            const Rgb b = expected.pixel(x, y);
            if (a != b) {
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": grabbed " +
                       std::to_string(a.r) + "/" + std::to_string(a.g) + "/" + std::to_string(a.b) +
                       ", expected " + std::to_string(b.r) + "/" + std::to_string(b.g) + "/" +
                       std::to_string(b.b);
            }
        }
    }
    return "none";
}

// Grabs box until it shows expected or a few seconds pass (the window manager and wine paint
// asynchronously); the last grab either way.
Picture grab_when_shown(Desktop& desktop, const Rect& box, const Picture& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Picture grabbed = desktop.grab(box);
    while (!same_pixels(grabbed, expected) && std::chrono::steady_clock::now() < deadline) {
        pump_messages();
        std::this_thread::sleep_for(20ms);
        grabbed = desktop.grab(box);
    }
    return grabbed;
}

// expected cut to box, which is given relative to the picture's origin.
Picture cut(const Picture& expected, const Rect& box) {
    Picture part(box.width, box.height);
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            part.set_pixel(x, y, expected.pixel(box.left + x, box.top + y));
        }
    }
    return part;
}

class Win32DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen = virtual_screen();
        ASSERT_GT(screen.width, 200);
        ASSERT_GT(screen.height, 200);
    }

    Win32Desktop desktop;
    Rect screen;
};

TEST_F(Win32DesktopTest, SizeIsTheVirtualScreen) {
    EXPECT_EQ(desktop.size(), (Size{screen.width, screen.height}));
}

TEST_F(Win32DesktopTest, TheMonitorsFillTheVirtualScreenFromTheGrabsOrigin) {
    const std::vector<MonitorPlace> monitors = desktop.monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_TRUE(monitors.front().primary);
    EXPECT_FALSE(monitors.front().name.empty());
    // The primary monitor's corner is the virtual screen's origin, (0, 0) of Windows.
    EXPECT_EQ(monitors.front().layout_origin, (Point{0, 0}));
    EXPECT_EQ(monitors.front().area.left, -screen.left);
    EXPECT_EQ(monitors.front().area.top, -screen.top);
    int right = 0, bottom = 0;
    for (const MonitorPlace& monitor : monitors) {
        right = std::max(right, monitor.area.left + monitor.area.width);
        bottom = std::max(bottom, monitor.area.top + monitor.area.height);
    }
    EXPECT_EQ((Size{right, bottom}), desktop.size());
}

TEST_F(Win32DesktopTest, AWindowOfKnownColoursIsGrabbedExactly) {
    const QuarteredWindow window(Rect{300, 200, 120, 90});
    ASSERT_EQ(window.placed(), window.where()) << "the window manager moved the window";
    const Picture expected = window.expected();

    const Picture whole = grab_when_shown(desktop, window.where(), expected);
    ASSERT_TRUE(same_pixels(whole, expected)) << first_difference(whole, expected);

    // Parts of the window, each relative to its top-left corner: across the middle, a
    // single pixel at each corner of a quarter, one row and one column.
    const std::vector<Rect> parts = {
        {35, 20, 50, 40}, {0, 0, 1, 1},    {59, 44, 1, 1}, {60, 45, 1, 1},
        {119, 89, 1, 1},  {0, 44, 120, 2}, {59, 0, 2, 90},
    };
    for (const Rect& part : parts) {
        SCOPED_TRACE(std::to_string(part.left) + "," + std::to_string(part.top) + " " +
                     std::to_string(part.width) + "x" + std::to_string(part.height));
        const Rect box{window.where().left + part.left, window.where().top + part.top, part.width,
                       part.height};
        const Picture grabbed = desktop.grab(box);
        const Picture wanted = cut(expected, part);
        EXPECT_TRUE(same_pixels(grabbed, wanted)) << first_difference(grabbed, wanted);
    }
}

TEST_F(Win32DesktopTest, AreasBeyondTheDesktopAreBlack) {
    struct Case {
        const char* name;
        Rect window;  // in desktop coordinates, on the desktop
        Rect box;     // the grab, reaching past the desktop's edge
    };
    const int w = screen.width;
    const int h = screen.height;
    const std::vector<Case> cases = {
        {"past the bottom-right corner", {w - 40, h - 30, 40, 30}, {w - 40, h - 30, 100, 70}},
        {"before the top-left corner", {0, 0, 40, 30}, {-60, -20, 100, 50}},
        {"past the right edge only", {w - 40, 100, 40, 30}, {w - 40, 100, 41, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuarteredWindow window(c.window);
        ASSERT_EQ(window.placed(), window.where()) << "the window manager moved the window";
        // The window where it lies in the box; black everywhere else.
        Picture expected(c.box.width, c.box.height);
        const Picture shown = window.expected();
        const int dx = c.window.left - c.box.left;
        const int dy = c.window.top - c.box.top;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                expected.set_pixel(dx + x, dy + y, shown.pixel(x, y));
            }
        }
        const Picture grabbed = grab_when_shown(desktop, c.box, expected);
        EXPECT_TRUE(same_pixels(grabbed, expected)) << first_difference(grabbed, expected);
    }

    const Picture outside = desktop.grab(Rect{w + 5, h + 5, 30, 20});
    EXPECT_TRUE(same_pixels(outside, Picture(30, 20)));
}

TEST_F(Win32DesktopTest, EmptyBoxesAreRefused) {
    for (const Rect& box : {Rect{10, 10, 0, 5}, Rect{10, 10, 5, -1}}) {
        EXPECT_THROW(desktop.grab(box), std::runtime_error);
    }
}

// A 32 x 32 pointer with its hot spot at the top-left corner: an 8 x 8 black square there and
// a white one right of it; the rest lets the screen through.
class TestPointer {
  public:
    TestPointer() {
        BYTE and_mask[32 * 4];
        BYTE xor_mask[32 * 4];
        std::fill(std::begin(and_mask), std::end(and_mask), BYTE{0xff});
        std::fill(std::begin(xor_mask), std::end(xor_mask), BYTE{0x00});
        for (int row = 0; row < 8; ++row) {
            // The leftmost pixel is the highest bit of the row's first byte.
            and_mask[row * 4] = 0x00;
            and_mask[row * 4 + 1] = 0x00;
            xor_mask[row * 4 + 1] = 0xff;
        }
        cursor_ = CreateCursor(GetModuleHandleW(nullptr), 0, 0, 32, 32, and_mask, xor_mask);
    }
    ~TestPointer() { DestroyCursor(cursor_); }
    TestPointer(const TestPointer&) = delete;
    TestPointer& operator=(const TestPointer&) = delete;

    HCURSOR handle() const { return cursor_; }

    // What picture shows with the pointer's top-left pixel at at.
    static Picture over(Picture picture, Point at) {
        picture.fill(Rect{at.x, at.y, 8, 8}, Rgb{0, 0, 0});
        picture.fill(Rect{at.x + 8, at.y, 8, 8}, Rgb{255, 255, 255});
        return picture;
    }

  private:
    HCURSOR cursor_ = nullptr;
};

TEST_F(Win32DesktopTest, ThePointerIsNeverInTheGrabsAndItsPictureIsWhereItWasPut) {
    QuarteredWindow window(Rect{500, 300, 120, 90});
    window.activate();
    const TestPointer pointer;
    ASSERT_NE(pointer.handle(), nullptr);
    const std::vector<Point> points = {{500, 300}, {517, 333}, {619, 389}};
    for (const Point& point : points) {
        SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
        ASSERT_TRUE(SetCursorPos(screen.left + point.x, screen.top + point.y));
        pump_messages();
        SetCursor(pointer.handle());
        EXPECT_EQ(desktop.pointer(), std::nullopt) << "nothing to paint over";
        const std::optional<PointerImage> image = desktop.pointer_image();
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->origin, point);
        ASSERT_EQ(image->size, (Size{32, 32}));
        const auto pixel = [&](int x, int y) {
            const std::uint8_t* p = image->rgba.data() + 4 * (y * 32 + x);
            return std::vector<std::uint8_t>(p, p + 4);
        };
        EXPECT_EQ(pixel(3, 3), (std::vector<std::uint8_t>{0, 0, 0, 255}));
        EXPECT_EQ(pixel(12, 3), (std::vector<std::uint8_t>{255, 255, 255, 255}));
        EXPECT_EQ(pixel(20, 20), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    }
}

// The pointer resting on the window, with the box ticked and unticked: what is uploaded.
TEST_F(Win32DesktopTest, ThePointerAtRestLooksAsTheCheckBoxSays) {
    QuarteredWindow window(Rect{500, 300, 120, 90});
    ASSERT_EQ(window.placed(), window.where()) << "the window manager moved the window";
    const Picture shown = window.expected();
    ASSERT_TRUE(same_pixels(grab_when_shown(desktop, window.where(), shown), shown));
    window.activate();
    const TestPointer pointer;

    AppState state;
    state.crop_area.set(window.where());
    const Point inside{58, 43};
    ASSERT_TRUE(SetCursorPos(window.where().left + inside.x, window.where().top + inside.y));
    pump_messages();
    SetCursor(pointer.handle());

    state.hide_cursor_var.set(true);
    const std::optional<Picture> hidden = capture_screen(desktop, state);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_TRUE(same_pixels(*hidden, shown)) << "no square: " << first_difference(*hidden, shown);

    state.hide_cursor_var.set(false);
    const std::optional<Picture> drawn = capture_screen(desktop, state);
    ASSERT_TRUE(drawn.has_value());
    const Picture expected = TestPointer::over(shown, inside);
    EXPECT_TRUE(same_pixels(*drawn, expected)) << first_difference(*drawn, expected);
}

}  // namespace
}  // namespace quillmere
