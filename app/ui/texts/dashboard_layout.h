#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace velmora {

// Dialogs of the dashboard sit in a band at the window's right, beside the home
// window's sidebar, so that the sidebar stays visible.
QRectF dialogBand(QSizeF window);

// The width the dialogs may take: the band's width, but never below 320.
double dialogAvailableWidth(double windowWidth);

// The largest size of the connection details sheet.
QSizeF detailsSheetMaxSize(QSizeF window);

struct LocationPickerSize {
    bool compact = false;
    QSizeF size;

    bool operator==(const LocationPickerSize&) const = default;
};

// The location picker's exact size; compact in small windows.
LocationPickerSize locationPickerSize(QSizeF window);

// Where a dialog of `dialog` size goes: against the band's right edge, centred
// between its top and bottom.
QPointF dialogPosition(QSizeF window, QSizeF dialog);

} // namespace velmora
