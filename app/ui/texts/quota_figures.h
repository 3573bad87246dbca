#pragma once

#include "models/app_account.h"

#include <QString>
#include <optional>

namespace velmora {

// What the quota pill, the quota card and its ring show for a residential data block.
struct QuotaFigures {
    double remainingGb = 0;
    double totalGb = 0;
    double fraction = 0; // of the total still remaining, 0..1
    int percent = 0;     // fraction in whole percent
    bool low = false;    // isLowOnData

    bool operator==(const QuotaFigures&) const = default;
};

QuotaFigures quotaFigures(const ResidentialData& data);

// A purchase exists and at most 100 MB (100/1024 GB) remain.
bool isLowOnData(const ResidentialData& data);

// A purchase exists and some data remains: what connecting residentially needs.
bool hasResidentialData(const ResidentialData& data);

// The quota pill's text: the remaining data with two decimals and " GB"; "0.00 GB"
// without an account.
QString quotaPillText(const std::optional<AppAccount>& account);

// The quota card's figures and ring in one sentence for a screen reader:
// "Residential data remaining: 6.75 GB of 10.00 GB, 68%", and ", low on data" when
// the card turns red.
QString quotaSpokenText(const QuotaFigures& figures);

// A number of gigabytes with two decimals ("7.50"), as the quota views show it.
QString gigabytesText(double gigabytes);

// Sizes of the quota card that depend on its width.
struct QuotaCardLayout {
    bool compact = false;
    double ringDiameter = 0;
    double percentFontSize = 0;

    bool operator==(const QuotaCardLayout&) const = default;
};

QuotaCardLayout quotaCardLayout(double cardWidth);

// The ring's percent text size for a ring of `diameter` points.
double ringPercentFontSize(double diameter);

} // namespace velmora
