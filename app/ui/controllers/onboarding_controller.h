#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// The first-run introduction: four slides, then signing in or continuing
// without an account. Finishing either way marks onboarding complete.
class OnboardingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The slides in order, each a map with "title" and "body".
    Q_PROPERTY(QVariantList slides READ slides CONSTANT)
    // The slide shown; follows the pager.
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    // The label of the forward button on slides before the last.
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY pageChanged)
    // "Back" is offered (slides 1 and 2).
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY pageChanged)
    // The last slide, with "Later" and "Login".
    Q_PROPERTY(bool isLastPage READ isLastPage NOTIFY pageChanged)

public:
    static inline const QString kHomeRoute = QStringLiteral("/home");
    static inline const QString kLoginRoute = QStringLiteral("/login");

    explicit OnboardingController(QObject* parent = nullptr);

    static QVariantList slides();
    static int slideCount();

    int page() const { return page_; }
    void setPage(int page);
    QString nextLabel() const;
    bool canGoBack() const { return page_ == 1 || page_ == 2; }
    bool isLastPage() const { return page_ == slideCount() - 1; }

    // "Later" (/home) or "Login" (/login): stores the flag, then replaces the
    // screen with `route`.
    Q_INVOKABLE void finish(const QString& route);

Q_SIGNALS:
    void pageChanged();

private:
    QPointer<AppContext> context_;
    int page_ = 0;
};

} // namespace velmora
