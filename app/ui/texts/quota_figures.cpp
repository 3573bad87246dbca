#include "ui/texts/quota_figures.h"

#include "ui/texts/text_format.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kLowDataGb = 100.0 / 1024.0;
constexpr double kCompactBelowWidth = 380;
constexpr double kRingDiameter = 80;
constexpr double kCompactRingDiameter = 64;
constexpr double kLargePercentFromDiameter = 84;

double remainingFraction(double remaining, double total) {
    if (!(total > 0)) {
        return 0;
    }
    const double fraction = remaining / total;
    // An endless amount over an endless total has no share to show.
    return std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

QuotaFigures quotaFigures(const ResidentialData& data) {
    const double total = std::max(data.usedGb + data.remainingGb, data.allocatedGb);
    const double fraction = remainingFraction(data.remainingGb, total);
    return {
        .remainingGb = data.remainingGb,
        .totalGb = total,
        .fraction = fraction,
        .percent = static_cast<int>(std::round(fraction * 100)),
        .low = isLowOnData(data),
    };
}

bool isLowOnData(const ResidentialData& data) {
    return data.hasPurchase && data.remainingGb <= kLowDataGb;
}

bool hasResidentialData(const ResidentialData& data) {
    return data.hasPurchase && data.remainingGb > 0;
}

QString quotaPillText(const std::optional<AppAccount>& account) {
    return gigabytesText(account ? account->residential.remainingGb : 0) + QStringLiteral(" GB");
}

QString quotaSpokenText(const QuotaFigures& figures) {
    const QString text = QStringLiteral("Residential data remaining: %1 GB of %2 GB, %3%")
                             .arg(gigabytesText(figures.remainingGb),
                                  gigabytesText(figures.totalGb), QString::number(figures.percent));
    return figures.low ? text + QStringLiteral(", low on data") : text;
}

QString gigabytesText(double gigabytes) {
    return fixedText(gigabytes, 2);
}

QuotaCardLayout quotaCardLayout(double cardWidth) {
    const bool compact = cardWidth < kCompactBelowWidth;
    const double diameter = compact ? kCompactRingDiameter : kRingDiameter;
    return {.compact = compact,
            .ringDiameter = diameter,
            .percentFontSize = ringPercentFontSize(diameter)};
}

double ringPercentFontSize(double diameter) {
    return diameter >= kLargePercentFromDiameter ? 16 : 14;
}

} // namespace velmora
