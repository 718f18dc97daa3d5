#include "picture_view.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(0, 0);
}

PictureView::~PictureView() {
    if (bitmap_)
        DeleteObject(bitmap_);
}

void PictureView::setBitmap(HBITMAP bitmap) {
    if (bitmap_ && bitmap_ != bitmap)
        DeleteObject(bitmap_);
    bitmap_ = bitmap;
    size_ = QSize();
    BITMAP description;
    std::memset(&description, 0, sizeof description);
    if (bitmap_ && GetObjectA(bitmap_, sizeof description, &description) != 0 &&
        description.bmWidth > 0 && description.bmHeight != 0)
        size_ = QSize(description.bmWidth,
                      description.bmHeight < 0 ? -description.bmHeight : description.bmHeight);
    resize(size_.isValid() ? size_ : QSize(0, 0));
    updateGeometry();
    update();
}

QImage PictureView::rows(int first, int count) const {
    if (!bitmap_ || !size_.isValid() || count <= 0)
        return {};
    // QImage pads its rows to four bytes exactly as a DIB does, so GetDIBits writes straight
    // into it.
    QImage band(size_.width(), count, QImage::Format_BGR888);
    if (band.isNull() || band.bytesPerLine() != ((size_.width() * 3 + 3) & ~3))
        return {};
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size_.width();
    info.bmiHeader.biHeight = -size_.height(); // top-down, as QImage keeps its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    const int got = GetDIBits(screen, bitmap_, static_cast<UINT>(first), static_cast<UINT>(count),
                              band.bits(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (got != count)
        return {};
    return band;
}

QImage PictureView::image() const {
    return rows(0, size_.height());
}

void PictureView::paintEvent(QPaintEvent* event) {
    const QRect area = event->rect() & QRect(QPoint(0, 0), size_);
    if (area.isEmpty())
        return;
    // Only the rows in view are fetched and drawn, so showing a large picture in a small
    // scroll box costs what is on screen, not the whole picture.
    const QImage band = rows(area.top(), area.height());
    if (band.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(area.topLeft(), band, QRect(area.left(), 0, area.width(), area.height()));
}
