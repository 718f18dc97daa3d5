#include "picture_view.h"

#include "dib_info.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
// Rows first .. first + count - 1 of `bitmap` into `bits`, top-down, at 24 or 32 bits.
bool fetchRows(HBITMAP bitmap, QSize size, int first, int count, WORD bitCount, uchar* bits) {
    BITMAPINFO info = topDownInfo(size.width(), size.height(), bitCount);
    HDC screen = GetDC(nullptr);
    const int got = GetDIBits(screen, bitmap, static_cast<UINT>(first), static_cast<UINT>(count),
                              bits, &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return got == count;
}

// Logical pixels that cover `device` device pixels at `ratio`.
int logicalCover(int device, qreal ratio) {
    // The small allowance keeps an exact quotient (8 / 2) from rounding up.
    return static_cast<int>(std::ceil(device / ratio - 1e-9));
}

double clampedScale(double scale) {
    return std::clamp(scale, PictureView::smallestScale, PictureView::largestScale);
}
} // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(0, 0);
}

PictureView::~PictureView() {
    if (fitArea_)
        fitArea_->removeEventFilter(this);
    if (bitmap_)
        DeleteObject(bitmap_);
}

void PictureView::setBitmap(HBITMAP bitmap) {
    if (bitmap_ && bitmap_ != bitmap)
        DeleteObject(bitmap_);
    bitmap_ = bitmap;
    size_ = QSize();
    shrunk_ = QImage();
    BITMAP description;
    std::memset(&description, 0, sizeof description);
    if (bitmap_ && GetObjectA(bitmap_, sizeof description, &description) != 0 &&
        description.bmWidth > 0 && description.bmHeight != 0)
        size_ = QSize(description.bmWidth,
                      description.bmHeight < 0 ? -description.bmHeight : description.bmHeight);
    relayout();
    updateGeometry();
}

QImage PictureView::rows(int first, int count) const {
    if (!bitmap_ || !size_.isValid() || count <= 0)
        return {};
    // QImage pads its rows to four bytes exactly as a DIB does, so GetDIBits writes straight
    // into it.
    QImage band(size_.width(), count, QImage::Format_BGR888);
    if (band.isNull() || band.bytesPerLine() != ((size_.width() * 3 + 3) & ~3))
        return {};
    if (!fetchRows(bitmap_, size_, first, count, 24, band.bits()))
        return {};
    return band;
}

QImage PictureView::image() const {
    return rows(0, size_.height());
}

QImage PictureView::wholePicture() const {
    if (!bitmap_ || !size_.isValid())
        return {};
    QImage whole(size_, QImage::Format_RGB32);
    if (whole.isNull() || whole.bytesPerLine() != size_.width() * 4 ||
        !fetchRows(bitmap_, size_, 0, size_.height(), 32, whole.bits()))
        return {};
    // A 32-bit DIB leaves the fourth byte 0; Qt takes RGB32 pixels with it set.
    for (int y = 0; y < whole.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(whole.scanLine(y));
        for (int x = 0; x < whole.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return whole;
}

QImage PictureView::reducedPicture(int factor) const {
    const int width = size_.width() / factor;
    const int height = size_.height() / factor;
    if (!bitmap_ || width <= 0 || height <= 0)
        return {};
    QImage reduced(width, height, QImage::Format_RGB32);
    // One band of rows, reused: a fresh buffer for each would cost its pages each time.
    QImage band(size_.width(), factor, QImage::Format_BGR888);
    if (reduced.isNull() || band.isNull() || band.bytesPerLine() != ((size_.width() * 3 + 3) & ~3))
        return {};
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 3);
    const std::uint64_t area = static_cast<std::uint64_t>(factor) * factor;
    const auto mean = [area](std::uint64_t total) {
        return static_cast<int>((total + area / 2) / area);
    };
    for (int y = 0; y < height; ++y) {
        if (!fetchRows(bitmap_, size_, y * factor, factor, 24, band.bits()))
            return {};
        std::fill(sums.begin(), sums.end(), 0);
        for (int r = 0; r < factor; ++r) {
            const uchar* p = band.constScanLine(r); // blue, green, red, as in the DIB
            for (int x = 0; x < width; ++x) {
                std::uint64_t* sum = &sums[static_cast<std::size_t>(x) * 3];
                for (int i = 0; i < factor; ++i, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
        }
        auto* out = reinterpret_cast<std::uint32_t*>(reduced.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint64_t* sum = &sums[static_cast<std::size_t>(x) * 3];
            out[x] = qRgb(mean(sum[2]), mean(sum[1]), mean(sum[0]));
        }
    }
    return reduced;
}

void PictureView::setFitArea(QWidget* area) {
    if (fitArea_)
        fitArea_->removeEventFilter(this);
    fitArea_ = area;
    if (fitArea_)
        fitArea_->installEventFilter(this);
    if (fit_)
        relayout();
}

void PictureView::setFitToWindow(bool on) {
    if (on == fit_)
        return;
    fit_ = on;
    if (!on)
        manualScale_ = 1.0;
    relayout();
    emit fitToWindowChanged(fit_);
}

void PictureView::setManualScale(double scale) {
    manualScale_ = scale;
    const bool wasFitted = fit_;
    fit_ = false;
    relayout();
    if (wasFitted)
        emit fitToWindowChanged(false);
}

void PictureView::zoomIn() {
    // Never smaller than now, also from a fit below the smallest scale.
    setManualScale(std::max(scale_, clampedScale(scale_ * zoomStep)));
}

void PictureView::zoomOut() {
    setManualScale(std::min(scale_, clampedScale(scale_ / zoomStep)));
}

void PictureView::showActualSize() {
    setManualScale(1.0);
}

double PictureView::fitScale() const {
    if (!size_.isValid() || !fitArea_)
        return 1.0;
    const QSize room = fitArea_->contentsRect().size() - QSize(2 * margin, 2 * margin);
    const qreal ratio = devicePixelRatioF();
    const double width = std::max(1.0, std::floor(room.width() * ratio));
    const double height = std::max(1.0, std::floor(room.height() * ratio));
    return std::min({1.0, width / size_.width(), height / size_.height()});
}

void PictureView::relayout() {
    layoutRatio_ = devicePixelRatioF();
    scale_ = fit_ ? fitScale() : manualScale_;
    display_ = QSize();
    if (size_.isValid()) {
        // Rounded down in the fit, so that the picture never needs more than the room.
        const auto shown = [this](int extent) {
            const double exact = extent * scale_;
            return std::max(1,
                            static_cast<int>(fit_ ? std::floor(exact + 1e-9) : std::lround(exact)));
        };
        display_ = QSize(shown(size_.width()), shown(size_.height()));
    }
    if (shrunk_.size() != display_)
        shrunk_ = QImage();
    resize(display_.isEmpty() ? QSize(0, 0)
                              : QSize(logicalCover(display_.width(), layoutRatio_),
                                      logicalCover(display_.height(), layoutRatio_)));
    update();
}

bool PictureView::event(QEvent* e) {
    // A window moved to a screen of another scaling shows the picture at that screen's pixels.
    if (e->type() == QEvent::ScreenChangeInternal
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        || e->type() == QEvent::DevicePixelRatioChange
#endif
    ) {
        if (devicePixelRatioF() != layoutRatio_)
            relayout();
    }
    return QWidget::event(e);
}

bool PictureView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == fitArea_ && e->type() == QEvent::Resize && fit_)
        relayout();
    return QWidget::eventFilter(watched, e);
}

void PictureView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    emit resized();
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // From here on one unit is one device pixel.
    const qreal ratio = devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    const QRectF logical(event->rect());
    const QRect exposed = QRectF(logical.topLeft() * ratio, logical.size() * ratio).toAlignedRect();
    const QRect shown = exposed & QRect(QPoint(0, 0), display_);
    // The part of the last logical pixel that the picture does not reach.
    for (const QRect& rest : QRegion(exposed) - QRegion(shown))
        painter.fillRect(rest, palette().brush(backgroundRole()));
    if (shown.isEmpty())
        return;
    if (display_ == size_) {
        // Only the rows in view are fetched and drawn, so showing a large picture in a small
        // scroll box costs what is on screen, not the whole picture.
        const QImage band = rows(shown.top(), shown.height());
        if (!band.isNull())
            painter.drawImage(shown.topLeft(), band,
                              QRect(shown.left(), 0, shown.width(), shown.height()));
    } else if (display_.width() < size_.width() || display_.height() < size_.height()) {
        paintShrunk(painter, shown);
    } else {
        paintEnlarged(painter, shown);
    }
}

void PictureView::paintShrunk(QPainter& painter, const QRect& shown) {
    // Scaled once for this size with area averaging (smooth, and fair to fine detail that a
    // per-paint filter would alias), then only copied. A picture shown at half its size or
    // less is first reduced by whole blocks while it is read, so that no copy of the whole
    // picture is made (its pages alone would cost more than the scaling).
    if (shrunk_.isNull()) {
        const int factor = std::max(
            1, std::min(size_.width() / display_.width(), size_.height() / display_.height()));
        const QImage source = factor > 1 ? reducedPicture(factor) : wholePicture();
        shrunk_ = source.size() == display_
                      ? source
                      : source.scaled(display_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (shrunk_.isNull())
            return;
    }
    painter.drawImage(shown.topLeft(), shrunk_, shown);
}

void PictureView::paintEnlarged(QPainter& painter, const QRect& shown) {
    // The picture rows under the exposed part, one more on each side for the filter, drawn
    // through the scale; the clip keeps the work to what is exposed.
    const double sx = double(display_.width()) / size_.width();
    const double sy = double(display_.height()) / size_.height();
    const int first = std::max(0, static_cast<int>(std::floor(shown.top() / sy)) - 1);
    const int end =
        std::min(size_.height(), static_cast<int>(std::ceil((shown.bottom() + 1) / sy)) + 1);
    const QImage band = rows(first, end - first);
    if (band.isNull())
        return;
    painter.save();
    painter.setClipRect(shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(sx, sy);
    painter.drawImage(QPointF(0, first), band);
    painter.restore();
}
