#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// One slide of the introduction, as the pager shows it.
struct OnboardingSlide {
    Q_GADGET
    QML_VALUE_TYPE(onboardingSlide)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString body MEMBER body)

public:
    QString title;
    QString body;

    bool operator==(const OnboardingSlide&) const = default;
};

// The first-run introduction: four slides, then signing in or continuing
// without an account. Finishing either way marks onboarding complete.
class OnboardingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The slides in order.
    Q_PROPERTY(QList<velmora::OnboardingSlide> slides READ slides CONSTANT)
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

    static QList<OnboardingSlide> slides();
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
