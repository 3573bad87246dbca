#include "platform/navigator.h"

#include <QLoggingCategory>
#include <QVariantMap>
#include <algorithm>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcNavigation, "velmora.navigation", QtWarningMsg)

// What a route's screen takes as its argument.
enum class Argument {
    // Nothing: an argument given is kept on the stack but not handed to the screen.
    none,
    // A text; a missing one is the empty text.
    text,
    // A map of texts; a missing one is the empty map.
    mapOfTexts,
    // Whatever the navigating code gives.
    any,
};

struct RouteEntry {
    QString name;
    // Named by file, not by type, so that the engine compiles a screen and loads the
    // modules it imports (Qt WebEngine among them) only when it is first shown.
    QString screen;
    Argument argument;
};

// The app's routes: the only copy.
const QList<RouteEntry>& routeEntries() {
    static const QList<RouteEntry> entries = {
        {Navigator::kInitialRoute, QStringLiteral("screens/SplashScreen.qml"), Argument::none},
        {QStringLiteral("/onboarding"), QStringLiteral("screens/OnboardingScreen.qml"),
         Argument::none},
        {QStringLiteral("/login"), QStringLiteral("screens/LoginScreen.qml"), Argument::none},
        {QStringLiteral("/verify-email"), QStringLiteral("screens/VerifyEmailScreen.qml"),
         Argument::text},
        {QStringLiteral("/home"), QStringLiteral("screens/HomeScreen.qml"), Argument::none},
        {QStringLiteral("/add-proxy"), QStringLiteral("screens/AddProxyScreen.qml"), Argument::any},
        {QStringLiteral("/marketplace"), QStringLiteral("screens/MarketplaceScreen.qml"),
         Argument::mapOfTexts},
    };
    return entries;
}

const RouteEntry* findRoute(const QString& name) {
    const auto& entries = routeEntries();
    const auto found =
        std::find_if(entries.cbegin(), entries.cend(),
                     [&name](const RouteEntry& entry) { return entry.name == name; });
    return found == entries.cend() ? nullptr : &*found;
}

bool isAbsent(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

bool isMapOfTexts(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) {
        return false;
    }
    const QVariantMap map = value.toMap();
    return std::all_of(map.cbegin(), map.cend(),
                       [](const QVariant& entry) { return isText(entry) || isAbsent(entry); });
}

} // namespace

Navigator::Navigator(QObject* parent)
    : QObject(parent)
    , stack_{Route{kInitialRoute, {}}} {}

const QStringList& Navigator::routeTable() {
    static const QStringList names = [] {
        QStringList all;
        for (const RouteEntry& entry : routeEntries()) {
            all.append(entry.name);
        }
        return all;
    }();
    return names;
}

QString Navigator::screenOf(const QString& name) {
    const RouteEntry* route = findRoute(name);
    return route ? route->screen : QString();
}

QVariantMap Navigator::screenProperties(const QString& name, const QVariant& argument) {
    const RouteEntry* route = findRoute(name);
    if (!route || route->argument == Argument::none) {
        return {};
    }
    return {{QStringLiteral("routeArgument"), argument}};
}

QString Navigator::currentRoute() const {
    return stack_.isEmpty() ? QString() : stack_.constLast().name;
}

QStringList Navigator::routeNames() const {
    QStringList names;
    for (const Route& route : stack_) {
        names.append(route.name);
    }
    return names;
}

std::optional<QVariant> Navigator::normalisedArgument(const QString& name,
                                                      const QVariant& argument) {
    const RouteEntry* route = findRoute(name);
    if (!route) {
        return std::nullopt;
    }
    switch (route->argument) {
    case Argument::text:
        if (isAbsent(argument)) {
            return QVariant(QString());
        }
        return isText(argument) ? std::optional(argument) : std::nullopt;
    case Argument::mapOfTexts:
        if (isAbsent(argument)) {
            return QVariant(QVariantMap());
        }
        return isMapOfTexts(argument) ? std::optional(argument) : std::nullopt;
    case Argument::none:
    case Argument::any:
        break;
    }
    return argument;
}

std::optional<Navigator::Route> Navigator::checkedRoute(const QString& name,
                                                        const QVariant& argument) const {
    const auto normalised = normalisedArgument(name, argument);
    if (!normalised) {
        // Names and argument kinds are fixed by the code that navigates.
        qCCritical(lcNavigation) << "Refused navigation to" << name
                                 << "(unknown route or wrong argument kind)";
        return std::nullopt;
    }
    // Only the name: arguments may carry sign-in tokens.
    qCDebug(lcNavigation) << "route" << name;
    return Route{name, *normalised};
}

template <typename Change>
bool Navigator::navigate(const QString& name, const QVariant& argument, Change change) {
    const auto route = checkedRoute(name, argument);
    if (!route) {
        return false;
    }
    change(*route);
    Q_EMIT stackChanged();
    return true;
}

bool Navigator::replace(const QString& name, const QVariant& argument) {
    return navigate(name, argument, [this](const Route& route) {
        stack_.last() = route;
        Q_EMIT replaced(route.name, route.argument);
    });
}

bool Navigator::push(const QString& name, const QVariant& argument) {
    return navigate(name, argument, [this](const Route& route) {
        stack_.append(route);
        Q_EMIT pushed(route.name, route.argument);
    });
}

bool Navigator::removeAllAndPush(const QString& name, const QVariant& argument) {
    return navigate(name, argument, [this](const Route& route) {
        stack_ = {route};
        Q_EMIT removedAllAndPushed(route.name, route.argument);
    });
}

bool Navigator::pop() {
    if (stack_.size() < 2) {
        return false;
    }
    stack_.removeLast();
    qCDebug(lcNavigation) << "route" << currentRoute();
    Q_EMIT popped();
    Q_EMIT stackChanged();
    return true;
}

} // namespace velmora
