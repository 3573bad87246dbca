#include "platform/navigator.h"

#include <QLoggingCategory>
#include <QVariantMap>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcNavigation, "velmora.navigation", QtWarningMsg)

const QString kVerifyEmail = QStringLiteral("/verify-email");
const QString kMarketplace = QStringLiteral("/marketplace");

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
    static const QStringList names = {
        kInitialRoute, QStringLiteral("/onboarding"), QStringLiteral("/login"),
        kVerifyEmail,  QStringLiteral("/home"),       QStringLiteral("/add-proxy"),
        kMarketplace};
    return names;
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
    if (!routeTable().contains(name)) {
        return std::nullopt;
    }
    if (name == kVerifyEmail) {
        if (isAbsent(argument)) {
            return QVariant(QString());
        }
        return isText(argument) ? std::optional(argument) : std::nullopt;
    }
    if (name == kMarketplace) {
        if (isAbsent(argument)) {
            return QVariant(QVariantMap());
        }
        return isMapOfTexts(argument) ? std::optional(argument) : std::nullopt;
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
