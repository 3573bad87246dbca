#pragma once

#include "ui/texts/home_texts.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmora {

class AppContext;

// One sidebar entry with its top bar texts, as the views read it.
struct HomeSectionEntry : HomeSection {
    Q_GADGET
    QML_VALUE_TYPE(homeSection)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QUrl icon READ icon)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)

public:
    // The icon in the app's resources.
    QUrl icon() const { return QUrl(QStringLiteral("qrc:/") + iconAsset); }
};

// The home window's state and clock: the selected section, the History
// section's generation, the start sequence after the first frame, the guarded
// native-state sync of both connection holders, the one- and ten-second ticks,
// the resumed life-cycle event, sign-out and opening residential data.
class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The section last selected: 0 Connections, 1 History, 2 Settings.
    Q_PROPERTY(int selectedSection READ selectedSection NOTIFY sectionChanged)
    // The section shown: always 0 without an account, else the selected one.
    Q_PROPERTY(int shownSection READ shownSection NOTIFY stateChanged)
    // How often History was selected; the History view is rebuilt when it changes.
    Q_PROPERTY(int historyGeneration READ historyGeneration NOTIFY sectionChanged)
    // A native-state sync is running.
    Q_PROPERTY(bool syncInProgress READ syncInProgress NOTIFY syncInProgressChanged)
    // A session token and its account are both at hand; otherwise manual mode.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The offered sections in sidebar order.
    Q_PROPERTY(QList<velmora::HomeSectionEntry> sections READ sections NOTIFY signedInChanged)
    // Counts the one-second ticks: views that show a running clock bind to it.
    Q_PROPERTY(int tick READ tick NOTIFY ticked)
    // The shown section's top bar title and subtitle.
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    // The sidebar's account name and avatar letter.
    Q_PROPERTY(QString accountName READ accountName NOTIFY stateChanged)
    Q_PROPERTY(QString accountInitial READ accountInitial NOTIFY stateChanged)

public:
    static inline const QString kResidentialDataPath = QStringLiteral("/residential-gb");

    explicit HomeController(QObject* parent = nullptr);
    // Closing the screen: the timers stop with the controller and the life-cycle
    // connection ends with it.
    ~HomeController() override;

    int selectedSection() const { return selectedSection_; }
    int shownSection() const;
    int historyGeneration() const { return historyGeneration_; }
    int tick() const { return tick_; }
    bool syncInProgress() const { return syncInProgress_; }
    bool signedIn() const;
    QList<HomeSectionEntry> sections() const;
    QString title() const;
    QString subtitle() const;
    QString accountName() const;
    QString accountInitial() const;

    // Set-up: life-cycle events and both ticks. Once.
    Q_INVOKABLE void setUp();
    // The first frame is on screen: runs the start sequence, once.
    Q_INVOKABLE void firstFrameShown();
    Q_INVOKABLE void selectSection(int index);
    Q_INVOKABLE void signOut();
    // The top bar's "Sign in".
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void openResidentialData();

    // Quota refresh, residential initialization, then a native-state sync.
    QCoro::Task<> startSequence();
    // Both holders follow the native host at the same time; skipped while
    // another sync runs. A failure of either reaches the caller.
    QCoro::Task<> syncNativeState();
    // What each tick does.
    QCoro::Task<> secondTick();
    QCoro::Task<> quotaTick();
    // The app became active again.
    void applicationResumed();
    QCoro::Task<> signOutInOrder();
    QCoro::Task<> openResidentialDataPage();

Q_SIGNALS:
    void sectionChanged();
    void stateChanged();
    // Only when the session starts or ends, so that the sidebar is rebuilt then only.
    void signedInChanged();
    void ticked();
    void syncInProgressChanged();

private:
    // A sync started by a tick or an event: its failure is left for the next one.
    QCoro::Task<> syncInBackground();
    void setSyncInProgress(bool running);
    void followApplicationState();
    void followSession();

    QPointer<AppContext> context_;
    int selectedSection_ = 0;
    int historyGeneration_ = 0;
    bool syncInProgress_ = false;
    bool wasSignedIn_ = false;
    // A second "Log out" while one runs would disconnect and sign out twice.
    bool signingOut_ = false;
    int tick_ = 0;
    bool setUp_ = false;
    bool started_ = false;
    QTimer secondTimer_;
    QTimer quotaTimer_;
    QMetaObject::Connection applicationState_;
    int lastApplicationState_ = -1;
};

} // namespace velmora
