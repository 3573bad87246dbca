/*
 * Works out where the dashboard's dialogs go and how large they are from the window size alone,
 * keeping no state. The band fixes the right edge and the vertical centre. The width and height
 * helpers apply minimums first, and each dialog's own caps come after.
 */
#include "ui/texts/dashboard_layout.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr double kLeftInset = 242; // the sidebar's 226 and a margin
constexpr double kRightInset = 16;
constexpr double kVerticalInset = 24;
constexpr double kMinWidth = 320;
constexpr double kMinHeight = 360;
constexpr double kHeightAllowance = 64;
constexpr double kDetailsMaxWidth = 560;
constexpr double kPickerFullFromWidth = 760;
constexpr double kPickerFullFromHeight = 720;
constexpr QSizeF kPickerCompact{620, 560};
constexpr QSizeF kPickerFull{720, 700};

// Unlike the band, the height offered never drops below 360, so a 300-high window still offers
// 360.
double dialogAvailableHeight(double windowHeight) {
    return std::max(kMinHeight, windowHeight - kHeightAllowance);
}

} // namespace

// For a 1000 by 800 window the band starts at x 242, y 24, and is 742 wide and 752 high.
QRectF dialogBand(QSizeF window) {
    return {kLeftInset, kVerticalInset, window.width() - kLeftInset - kRightInset,
            window.height() - 2 * kVerticalInset};
}

double dialogAvailableWidth(double windowWidth) {
    return std::max(kMinWidth, windowWidth - kLeftInset - kRightInset);
}

QSizeF detailsSheetMaxSize(QSizeF window) {
    return {std::min(dialogAvailableWidth(window.width()), kDetailsMaxWidth),
            dialogAvailableHeight(window.height())};
}

LocationPickerSize locationPickerSize(QSizeF window) {
    const double width = dialogAvailableWidth(window.width());
    const double height = dialogAvailableHeight(window.height());
    // Compactness uses the clamped width but the raw window height: a 1000 by 700 window has width
    // 742 and height 636, but 700 is under 720, so it is compact and gets 620 by 560.
    const bool compact = width < kPickerFullFromWidth || window.height() < kPickerFullFromHeight;
    const QSizeF limit = compact ? kPickerCompact : kPickerFull;
    return {compact, {std::min(width, limit.width()), std::min(height, limit.height())}};
}

// For a 1000 by 800 window and a 560 by 400 dialog: x is 984 - 560 = 424, and y is 24 + (752 -
// 400) / 2 = 200.
QPointF dialogPosition(QSizeF window, QSizeF dialog) {
    const QRectF band = dialogBand(window);
    return {band.right() - dialog.width(), band.top() + (band.height() - dialog.height()) / 2};
}

} // namespace velmora
