#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace velmora {

// The app's route stack. Screens navigate by route name; the window's StackView
// follows the signals and shows the screen of each route. Dialogs and sheets are
// not routes here (see DialogHost).
class Navigator : public QObject {
    Q_OBJECT
    // The route on top of the stack.
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY stackChanged)
    // The route names from the bottom of the stack to its top.
    Q_PROPERTY(QStringList stack READ routeNames NOTIFY stackChanged)

public:
    struct Route {
        QString name;
        QVariant argument;
    };

    static inline const QString kInitialRoute = QStringLiteral("/");

    // Starts with the initial route alone on the stack.
    explicit Navigator(QObject* parent = nullptr);

    // The names of the route table.
    static const QStringList& routeTable();
    // The QML file of a route's screen, relative to the window's file; empty for an
    // unknown route.
    Q_INVOKABLE static QString screenOf(const QString& name);
    // The properties a route's screen is made with: its argument as `routeArgument`
    // when the screen reads one, else none.
    Q_INVOKABLE static QVariantMap screenProperties(const QString& name, const QVariant& argument);

    QString currentRoute() const;
    QStringList routeNames() const;
    const QList<Route>& routes() const { return stack_; }

    // Each refuses (false, and a critical log line) an unknown route or an
    // argument of the wrong kind for its route: both are programming errors.
    Q_INVOKABLE bool replace(const QString& name, const QVariant& argument = {});
    Q_INVOKABLE bool push(const QString& name, const QVariant& argument = {});
    Q_INVOKABLE bool removeAllAndPush(const QString& name, const QVariant& argument = {});
    // Refuses to pop the last route.
    Q_INVOKABLE bool pop();

Q_SIGNALS:
    // The argument is the route's normalised argument (see normalisedArgument).
    void replaced(const QString& name, const QVariant& argument);
    void pushed(const QString& name, const QVariant& argument);
    void removedAllAndPushed(const QString& name, const QVariant& argument);
    void popped();
    void stackChanged();

private:
    // The argument as its screen reads it: the empty text for a missing e-mail
    // address, an empty map for a missing marketplace map. Nothing when the
    // route is unknown or the argument has the wrong kind.
    static std::optional<QVariant> normalisedArgument(const QString& name,
                                                      const QVariant& argument);
    std::optional<Route> checkedRoute(const QString& name, const QVariant& argument) const;
    // Applies `change` to the stack for a checked route and announces it.
    template <typename Change>
    bool navigate(const QString& name, const QVariant& argument, Change change);

    QList<Route> stack_;
};

} // namespace velmora
