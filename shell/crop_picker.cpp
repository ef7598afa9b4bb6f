#include "shell/crop_picker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "shell/screen_pairing.h"
#include "shell/warning_box.h"

namespace quillmere {

namespace {

constexpr int LAYOUT_SETTLE_MS = 200;

// What a window of OVERLAY_OPACITY over black would show: each channel times the opacity.
QImage darkened(const QImage& picture) {
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.setOpacity(OVERLAY_OPACITY);
    painter.drawImage(0, 0, picture);
    return result;
}

QRect to_qrect(const Rect& area) {
    return QRect(area.left, area.top, area.width, area.height);
}

}  // namespace

std::vector<OverlayScreen> overlay_screens(const std::vector<MonitorPlace>& monitors,
                                           Size picture_size) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<ScreenFacts> facts;
    for (const QScreen* screen : screens)
        facts.push_back({screen->name(), screen->geometry(), screen->devicePixelRatio()});
    const auto pairs = pair_screens(facts, monitors);
    std::vector<OverlayScreen> result;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (pairs[i]) result.push_back({screens[i], monitors[*pairs[i]].area});
    }
    if (result.empty() && QGuiApplication::primaryScreen() != nullptr) {
        result.push_back({QGuiApplication::primaryScreen(),
                          Rect{0, 0, picture_size.width, picture_size.height}});
    }
    return result;
}

CropPicker::CropPicker(QImage desktop, std::vector<OverlayScreen> screens, OverlayShade shade,
                       QWidget* parent, MonitorReader read_monitors)
    : QObject(parent),
      desktop_(std::move(desktop)),
      shade_(shade),
      read_monitors_(std::move(read_monitors)),
      layout_settle_(new QTimer(this)) {
    // The layout changes in several steps; the windows move once they have all arrived.
    layout_settle_->setSingleShot(true);
    layout_settle_->setInterval(LAYOUT_SETTLE_MS);
    connect(layout_settle_, &QTimer::timeout, this, [this] { follow_layout(); });
    const QImage shown = shade == OverlayShade::painted ? darkened(desktop_) : desktop_;
    for (const OverlayScreen& screen : screens) {
        auto* overlay = new CropOverlay(*this, screen.screen, screen.monitor,
                                        shown.copy(to_qrect(screen.monitor)), parent);
        overlays_.push_back({overlay, overlay});
        connect(overlay, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
        if (screen.screen != nullptr) {
            connect(screen.screen, &QScreen::geometryChanged, layout_settle_,
                    qOverload<>(&QTimer::start));
        }
    }
    // Qt would move the window of a screen that goes away onto another one, over that
    // one's own window; it closes instead.
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* removed) {
        for (CropOverlay* overlay : overlays()) {
            if (overlay->monitor_screen() == removed || overlay->monitor_screen() == nullptr)
                overlay->close();
        }
        layout_settle_->start();
    });
}

void CropPicker::follow_layout() {
    if (!read_monitors_) return;
    std::vector<MonitorPlace> monitors;
    try {
        monitors = read_monitors_();
    } catch (const std::exception&) {
        return;
    }
    const std::vector<CropOverlay*> open = overlays();
    std::vector<ScreenFacts> facts;
    for (const CropOverlay* overlay : open) {
        const QScreen* screen = overlay->monitor_screen();
        facts.push_back(screen != nullptr ? ScreenFacts{screen->name(), screen->geometry(),
                                                        screen->devicePixelRatio()}
                                          : ScreenFacts{});
    }
    // A drag under way counted in the old places.
    if (selection_.dragging()) selection_ = CropSelection();
    const auto pairs = pair_screens(facts, monitors);
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (pairs[i])
            open[i]->relocate(monitors[*pairs[i]].area);
        else
            open[i]->close();
    }
}

CropPicker::~CropPicker() {
    closing_ = true;
    for (CropOverlay* overlay : overlays()) delete overlay;
}

std::vector<CropOverlay*> CropPicker::overlays() const {
    std::vector<CropOverlay*> open;
    for (const Open& entry : overlays_) open.push_back(entry.overlay);
    return open;
}

void CropPicker::open() {
    pointer_overlay_ = overlay_under_pointer();
    const auto all = overlays();
    if (all.empty()) {
        deleteLater();
        return;
    }
    if (pointer_overlay_ == nullptr) pointer_overlay_ = all.front();
    for (CropOverlay* overlay : all) {
        if (overlay != pointer_overlay_) overlay->open(false);
    }
    // Last, so that it ends up with the keyboard.
    pointer_overlay_->open(true);
}

void CropPicker::close_all() {
    for (CropOverlay* overlay : overlays()) overlay->close();
}

void CropPicker::forget(QObject* gone) {
    for (const Open& entry : overlays_) {
        if (entry.object != gone) continue;
        if (pointer_overlay_ == entry.overlay) pointer_overlay_ = nullptr;
        if (drag_overlay_ == entry.overlay) drag_overlay_ = nullptr;
    }
    std::erase_if(overlays_, [gone](const Open& entry) { return entry.object == gone; });
    if (overlays_.empty() && !closing_) deleteLater();
}

void CropPicker::update_all() {
    for (CropOverlay* overlay : overlays()) overlay->update();
}

void CropPicker::press(CropOverlay& overlay, Point at) {
    drag_overlay_ = &overlay;
    pointer_overlay_ = &overlay;
    selection_.press(at, overlay.monitor());
    update_all();
}

void CropPicker::move(CropOverlay& overlay, Point to) {
    // A drag belongs to the window where it started; the window system sends it the moves.
    if (&overlay != drag_overlay_) return;
    selection_.move(to);
    update_all();
}

void CropPicker::release(CropOverlay& overlay, Point at) {
    if (&overlay != drag_overlay_) return;
    const auto result = selection_.release(at);
    update_all();
    if (!result) return;
    if (result->verdict == SelectionResult::Verdict::too_small) {
        // Once this handler has returned and the outline is painted, not inside the release.
        QTimer::singleShot(0, &overlay, [over = &overlay] {
            show_warning_box(over, QStringLiteral("范围过小"),
                             QStringLiteral("框选区域不能太小！"));
        });
        return;
    }
    accept(result->area);
}

void CropPicker::pointer_on(CropOverlay& overlay) {
    if (pointer_overlay_ == &overlay) return;
    CropOverlay* previous = pointer_overlay_;
    pointer_overlay_ = &overlay;
    if (previous != nullptr) previous->update();
    overlay.update();
}

CropOverlay* CropPicker::overlay_under_pointer() const {
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    for (CropOverlay* overlay : overlays()) {
        if (overlay->monitor_screen() == screen) return overlay;
    }
    return nullptr;
}

void CropPicker::pick_monitor_under_pointer() {
    CropOverlay* overlay = overlay_under_pointer();
    if (overlay == nullptr) overlay = pointer_overlay_;
    if (overlay == nullptr) return;
    accept(overlay->monitor());
}

void CropPicker::accept(const Rect& area) {
    emit crop_area_chosen(area);
    close_all();
}

}  // namespace quillmere
