// The singleton of the dashboard's Qt Quick tests (module
// Velmora.Testing.Dashboard): gives the residential holder a small catalogue and
// reads its choices.
#pragma once

#include "program_singleton.h"
#include "providers/app_provider.h"
#include "ui/app_context.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora::testing {

class DashboardDriver : public QObject, public ProgramSingleton<DashboardDriver> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DashboardDriver(velmora::AppContext& context)
        : context_(context) {}

    // Two countries: one with a region of two cities, one with cities only.
    Q_INVOKABLE void installSmallCatalogue() {
        using velmora::LocationItem;
        const LocationItem austin{{}, "Austin", QString("Texas"), {}};
        const LocationItem dallas{{}, "Dallas", QString("Texas"), {}};
        const LocationItem texas{"TX", "Texas", std::nullopt, {austin, dallas}};
        const LocationItem berlin{{}, "Berlin", std::nullopt, {}};
        context_.app()->installLocations(
            {{"US", "United States", {texas}, {}}, {"DE", "Germany", {}, {berlin}}});
    }

    Q_INVOKABLE bool isFavorite(const QString& countryCode, const QString& state,
                                const QString& city) {
        auto present = [](const QString& text) {
            return text.isEmpty() ? std::nullopt : std::optional(text);
        };
        return context_.app()->isFavorite(countryCode, present(state), present(city));
    }

    // The code of the residential holder's chosen country; empty without one.
    Q_INVOKABLE QString selectedCountryCode() const {
        const auto& country = context_.app()->selectedCountry();
        return country ? country->countryCode : QString();
    }

    Q_INVOKABLE void selectUnitedStates() {
        context_.app()->selectCountry(
            velmora::CountryOption{QStringLiteral("US"), QStringLiteral("United States")});
    }

private:
    velmora::AppContext& context_;
};

} // namespace velmora::testing
