#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace velmora {

// Opens a page of the service's website (a path such as "/wallet") in the
// user's default browser. With `authenticated` the browser arrives signed in,
// through a signed web session the service creates for the path. A refused
// session shows the service's message in the red message bar while `view` is
// still shown, and opens nothing; other failures reach the caller. Neither
// address is ever logged.
QCoro::Task<> openVelmoraBrowser(QPointer<QObject> view, QString path, bool authenticated = false);

// Re-reads the account, typically after a visit to the website that may have changed
// it (a purchase, a payment). Any failure only costs the fresher figures: it is logged
// and never reaches the caller.
QCoro::Task<> rereadAccount();

} // namespace velmora
