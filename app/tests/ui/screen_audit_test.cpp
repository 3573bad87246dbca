// The screen audit: every scene of the screenshot tool (the real app against the
// stand-in service) at the window widths the app allows, checked for what a keyboard
// user, a screen reader user and a user of a small window meet; and the checks
// themselves on small windows made to show each fault.
//
// VELMORA_AUDIT_REPORT=<file> also writes the findings there, grouped by QML file.
#include "scenes.h"
#include "screen_audit.h"
#include "ui/ui_setup.h"

#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

Q_IMPORT_QML_PLUGIN(Velmora_UiPlugin)

namespace {

using velmora::audit::Finding;

enum class Check { layout, accessibility, keyboard };

QList<Finding> run(Check check, QQuickWindow& window) {
    switch (check) {
    case Check::layout:
        return velmora::audit::layoutFindings(window);
    case Check::accessibility:
        return velmora::audit::accessibilityFindings(window);
    case Check::keyboard:
        return velmora::audit::keyboardFindings(window);
    }
    return {};
}

QString listed(const QList<Finding>& findings) {
    QString text;
    for (const Finding& finding : findings) {
        text += QStringLiteral("%1: %2 (%3) %4\n")
                    .arg(finding.kind, finding.item, finding.source, finding.detail);
    }
    return text;
}

// ---- The checks on windows made to show one fault each ----

struct CheckCase {
    const char* name;
    Check check;
    const char* body;     // the content of a 400 x 300 window
    const char* expected; // the kind of finding it must give; nullptr: none
};

const CheckCase kCheckCases[] = {
    {"two texts that overlap", Check::layout,
     R"(Text { text: "Download speed" }  Text { x: 30; text: "Upload speed" })", "overlap"},
    {"a text inside its own button", Check::layout,
     R"(Button { width: 200; height: 48; Text { anchors.centerIn: parent; text: "Connect" } })",
     nullptr},
    {"buttons side by side", Check::layout,
     R"(Row { spacing: 8; Button { text: "Connect" }  Button { text: "Disconnect" } })", nullptr},
    // Without the Flickable's clip the scrolled-away text would lie on the title.
    {"a text scrolled out of a clipped Flickable", Check::layout,
     R"(Text { y: 20; text: "Locations" }
        Flickable { y: 100; width: 400; height: 100; clip: true; contentHeight: 400; contentY: 100
            Text { y: 20; text: "Scrolled away" }
            Text { y: 120; text: "Shown" } })",
     nullptr},
    {"a text in a popup over the screen", Check::layout,
     R"(Text { text: "Behind the dialog" }
        Popup { modal: true; visible: true; width: 400; height: 300
            Text { text: "In the dialog" } })",
     nullptr},
    {"a window with nothing to read", Check::layout, R"(Rectangle { width: 40; height: 40 })",
     "blank"},
    {"a text elided to nothing", Check::layout,
     R"(Text { width: 14; elide: Text.ElideRight; text: "United States" })", "elided"},
    {"a text elided with words left", Check::layout,
     R"(Text { width: 90; elide: Text.ElideRight; text: "United States of America" })", nullptr},
    {"a button beyond the end of its scrolling area", Check::layout,
     R"(Flickable { width: 400; height: 100; contentHeight: 100; clip: true
            Button { y: 150; text: "Delete" } })",
     "unreachable"},
    {"a button at the end of its scrolling area", Check::layout,
     R"(Flickable { width: 400; height: 100; contentHeight: 200; clip: true
            Text { text: "Saved proxies" }
            Button { y: 150; height: 40; text: "Delete" } })",
     nullptr},
    {"a button past the window's edge", Check::layout,
     R"(Button { x: 340; width: 120; text: "Sign out" })", "outside window"},
    {"a button without a name", Check::accessibility, R"(Button { width: 40; height: 40 })",
     "accessibility"},
    {"a named button", Check::accessibility, R"(Button { text: "Connect" })", nullptr},
    {"a focusable item without a role", Check::accessibility,
     R"(Rectangle { width: 40; height: 40; activeFocusOnTab: true; Accessible.name: "Austin" })",
     "accessibility"},
    {"sibling buttons with one name", Check::accessibility,
     R"(Row { Button { text: "Remove" }  Button { text: "Remove" } })", "accessibility"},
    {"sibling buttons told apart by their descriptions", Check::accessibility,
     R"(Row { Button { text: "Remove"; Accessible.description: "Office gateway" }
              Button { text: "Remove"; Accessible.description: "Home gateway" } })",
     nullptr},
    {"a transparent button in the Tab order", Check::keyboard,
     R"(Column { Button { text: "Connect" }  Button { text: "Details"; opacity: 0 } })",
     "keyboard"},
    {"a nameless item in the Tab order", Check::keyboard,
     R"(Column { Button { text: "Connect" }
                 Rectangle { width: 40; height: 40; activeFocusOnTab: true } })",
     "keyboard"},
    {"a button below the window in the Tab order", Check::keyboard,
     R"(Button { text: "Connect" }  Button { y: 280; text: "Sign out" })", "keyboard"},
    {"buttons in reading order", Check::keyboard,
     R"(Row { Button { text: "Connect" }  Button { text: "Details" } })", nullptr},
};

// A 400 x 300 window holding `body`, shown, focused and laid out.
class FixtureWindow {
public:
    explicit FixtureWindow(const char* body) {
        velmora::prepareQmlEngine(engine_);
        QQmlComponent component(&engine_);
        component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls.Basic\n"
                                     "Window { width: 400; height: 300; visible: true\n") +
                              body + "\n}",
                          QUrl(QStringLiteral("file:///fixture.qml")));
        root_.reset(component.create());
        error_ = component.errorString();
        if (auto* window = qobject_cast<QQuickWindow*>(root_.get())) {
            window->requestActivate();
            exposed_ = QTest::qWaitForWindowExposed(window);
            velmora::audit::settle(*window, 50);
        }
    }

    // The window, once it is on screen.
    QQuickWindow* window() const {
        return exposed_ ? qobject_cast<QQuickWindow*>(root_.get()) : nullptr;
    }
    QQmlEngine& engine() { return engine_; }
    const QString& error() const { return error_; }

private:
    QQmlEngine engine_;
    std::unique_ptr<QObject> root_;
    QString error_;
    bool exposed_ = false;
};

bool hasKind(const QList<Finding>& findings, const char* kind) {
    return std::any_of(findings.begin(), findings.end(), [kind](const Finding& finding) {
        return finding.kind == QLatin1String(kind);
    });
}

// Test output names the case, not its bytes.
void PrintTo(const CheckCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class AuditCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AuditCheck, FindsWhatItClaims) {
    const CheckCase& testCase = GetParam();
    FixtureWindow fixture(testCase.body);
    ASSERT_NE(fixture.window(), nullptr) << qPrintable(fixture.error());

    const QList<Finding> findings = run(testCase.check, *fixture.window());
    if (testCase.expected == nullptr) {
        EXPECT_TRUE(findings.isEmpty()) << qPrintable(listed(findings));
    } else {
        EXPECT_TRUE(hasKind(findings, testCase.expected))
            << "no " << testCase.expected << " finding; found:\n"
            << qPrintable(listed(findings));
    }
}

// A developer finds the item by the file and line that declare it.
TEST(AuditCheck, NamesWhereTheItemIsDeclared) {
    FixtureWindow fixture("Item {}\n"
                          "Text { objectName: \"speed\"; text: \"Download speed\" }\n"
                          "Text { x: 30; text: \"Upload speed\" }");
    ASSERT_NE(fixture.window(), nullptr) << qPrintable(fixture.error());
    const QList<Finding> findings = velmora::audit::layoutFindings(*fixture.window());
    ASSERT_EQ(findings.size(), 1) << qPrintable(listed(findings));
    EXPECT_EQ(findings.first().source, QStringLiteral("/fixture.qml:5"));
    EXPECT_EQ(findings.first().item, QStringLiteral("QQuickText #speed \"Download speed\""));
    EXPECT_TRUE(findings.first().detail.contains(QStringLiteral("/fixture.qml:6")))
        << qPrintable(findings.first().detail);
}

// Findings end up in logs and files: what is typed into a field stays out of them.
TEST(AuditCheck, KeepsWhatIsTypedOutOfItsFindings) {
    FixtureWindow fixture(R"(TextField { echoMode: TextInput.Password; text: "s3cret-pass" }
                             TextField { x: 20; text: "ann@example.test" })");
    ASSERT_NE(fixture.window(), nullptr) << qPrintable(fixture.error());
    const QString found = listed(velmora::audit::accessibilityFindings(*fixture.window()) +
                                 velmora::audit::layoutFindings(*fixture.window()) +
                                 velmora::audit::keyboardFindings(*fixture.window()));
    EXPECT_TRUE(found.contains(QStringLiteral("without a name"))) << qPrintable(found);
    EXPECT_TRUE(found.contains(QStringLiteral("overlap"))) << qPrintable(found);
    EXPECT_FALSE(found.contains(QStringLiteral("s3cret"))) << qPrintable(found);
    EXPECT_FALSE(found.contains(QStringLiteral("ann@"))) << qPrintable(found);
}

// A disabled button that tells a screen reader it is enabled: what every disabled
// item does on a Qt whose accessible items have no disabled state.
TEST(AuditCheck, FindsADisabledButtonReportedEnabled) {
    FixtureWindow fixture(R"(Button { text: "Connect"; enabled: false })");
    ASSERT_NE(fixture.window(), nullptr) << qPrintable(fixture.error());
    if (velmora::audit::reportsDisabledItems(fixture.engine())) {
        GTEST_SKIP() << "this Qt reports disabled items as disabled";
    }
    const QList<Finding> findings = velmora::audit::accessibilityFindings(*fixture.window());
    EXPECT_TRUE(std::any_of(findings.begin(), findings.end(), [](const Finding& finding) {
        return finding.detail == QLatin1String(velmora::audit::kReportsEnabled);
    })) << qPrintable(listed(findings));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AuditCheck, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                             std::string name;
                             for (const char* at = info.param.name; *at; ++at) {
                                 name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
                             }
                             return name;
                         });

// ---- Every scene at every width ----

// Where each distinct finding was seen: scene -> the window sizes.
struct Seen {
    Finding finding;
    QMap<QString, QStringList> scenes;
};

class Audit {
public:
    bool atScene(QQuickWindow& window, const QString& scene) {
        if (!disabledReported_) {
            disabledReported_ =
                velmora::audit::reportsDisabledItems(*qmlEngine(window.contentItem()));
        }
        // The scene as it was reached first: a state that a timer ends (a banner, an
        // overlay) may have moved on by the time the other sizes are looked at.
        const QSize own = window.size();
        velmora::audit::settle(window, 0);
        check(window, scene, own);
        // The app's window is checked at the sizes it allows, and left at its own for
        // the scenes that follow. A host window of the tool's own (the profile views
        // side by side, to be looked at) is not one the app shows; it is checked as it
        // is, and the views it holds are checked at every size where the app places
        // them (the dashboard).
        if (window.objectName() == QLatin1String("velmoraApp")) {
            for (const int width : {420, 640, 760, 1180}) {
                if (const QSize size(width, 560); size != own) {
                    check(window, scene, size);
                }
            }
            window.resize(own);
            velmora::audit::settle(window, kResizeSettleMs);
        }
        return true;
    }

    bool clean() const { return seen_.isEmpty(); }

    // The findings grouped by the QML file that declares the item.
    QString report() const {
        QMap<QString, QStringList> byFile;
        for (const Seen& entry : seen_) {
            QStringList where;
            for (auto scene = entry.scenes.begin(); scene != entry.scenes.end(); ++scene) {
                where << QStringLiteral("%1 (%2)").arg(scene.key(), scene.value().join(", "));
            }
            const Finding& finding = entry.finding;
            const QString file = finding.source.section(QLatin1Char(':'), 0, 0);
            byFile[file.isEmpty() ? QStringLiteral("(window)") : file]
                << QStringLiteral("  [%1] %2 at %3: %4\n      seen in %5")
                       .arg(finding.kind, finding.item, finding.source, finding.detail,
                            where.join(QStringLiteral("; ")));
        }
        QString text;
        if (disabledReported_ && !*disabledReported_) {
            text += QStringLiteral(
                "Note: this Qt reports every disabled Qt Quick item to a screen reader as "
                "enabled (its accessible items have no disabled state), so that check is "
                "left out.\n\n");
        }
        for (auto file = byFile.begin(); file != byFile.end(); ++file) {
            text += file.key() + QStringLiteral("\n") + file.value().join(QStringLiteral("\n")) +
                    QStringLiteral("\n\n");
        }
        return text;
    }

private:
    // Layouts that follow the width animate (a sidebar folding to icons); the
    // longest of the app's transitions is under a quarter of a second.
    static constexpr int kResizeSettleMs = 250;

    void check(QQuickWindow& window, const QString& scene, QSize size) {
        if (window.size() != size) {
            window.resize(size);
            velmora::audit::settle(window, kResizeSettleMs);
        }
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        for (const QList<Finding>& found :
             {velmora::audit::accessibilityFindings(window), velmora::audit::layoutFindings(window),
              velmora::audit::keyboardFindings(window)}) {
            for (const Finding& finding : found) {
                // No screen can make a Qt without a disabled state report one; the
                // finding is the toolkit's, said once in the report's head.
                if (!*disabledReported_ &&
                    finding.detail == QLatin1String(velmora::audit::kReportsEnabled)) {
                    continue;
                }
                remember(finding, scene, at);
            }
        }
    }

    void remember(const Finding& finding, const QString& scene, const QString& at) {
        const QString key = finding.kind + QChar(0) + finding.source + QChar(0) + finding.item +
                            QChar(0) + finding.detail;
        Seen& entry = seen_[key];
        entry.finding = finding;
        QStringList& sizes = entry.scenes[scene];
        if (!sizes.contains(at)) {
            sizes << at;
        }
    }

    QMap<QString, Seen> seen_;
    std::optional<bool> disabledReported_;
};

TEST(ScreenAudit, EveryScene) {
    Audit audit;
    const int failures =
        velmora::screens::playScenes([&audit](QQuickWindow& window, const QString& scene) {
            return audit.atScene(window, scene);
        });
    EXPECT_EQ(failures, 0) << "the scenes did not all play";
    const QString report = audit.report();
    if (const QByteArray path = qgetenv("VELMORA_AUDIT_REPORT"); !path.isEmpty()) {
        QFile file(QString::fromLocal8Bit(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(report.toUtf8());
    }
    EXPECT_TRUE(audit.clean()) << qPrintable(report);
}

} // namespace

int main(int argc, char** argv) {
    velmora::screens::prepareSceneProcess();
    QGuiApplication application(argc, argv);
    velmora::prepareApplicationLook(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
