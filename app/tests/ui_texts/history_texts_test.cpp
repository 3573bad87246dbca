#include "qt_printers.h"
#include "ui/texts/history_texts.h"
#include "ui/texts/usage_session.h"

#include <QByteArray>
#include <QDate>
#include <QTime>
#include <gtest/gtest.h>
#include <vector>

#include <time.h>

namespace velmora {
namespace {

TEST(UsedAmountText, IsAlwaysInMegabytesWithDecimalsOnlyBelowTen) {
    struct Case {
        double gigabytes;
        QString expected;
    };
    const std::vector<Case> cases = {
        {0.005, "5.12 MB"},
        {0.01, "10 MB"},
        {1, "1024 MB"},
        {2.5, "2560 MB"},
        {0.25, "256 MB"},
        {0, "0 MB"},
        {-0.5, "0 MB"},
        {0.0001, "0.10 MB"},
        // 10.5 MB
        {0.01025390625, "11 MB"},
        // 9.999 MB stays below the whole-number form even though it rounds up to 10.
        {9.999 / 1024, "10.00 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usedAmountText(c.gigabytes), c.expected) << c.gigabytes;
    }
}

TEST(SessionCountryName, TakesTheCatalogueNameByCodeElseTheCodeItself) {
    const QList<CountryOption> catalogue = {
        {"DE", "Germany"},
        {"US", "United States"},
        {"", "Nowhere"},
    };
    struct Case {
        QString code;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"de", "Germany"}, {"US", "United States"}, {" us ", "United States"},  {"FR", "FR"},
        {"fr", "fr"},      {"", "Unknown country"}, {"   ", "Unknown country"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessionCountryName(c.code, catalogue), c.expected) << c.code.toStdString();
    }
    EXPECT_EQ(sessionCountryName("DE", {}), "DE");
}

TEST(SessionLocationLine, JoinsCityAndRegionLeavingOutBlankOnes) {
    EXPECT_EQ(sessionLocationLine("Austin", "Texas"), "Austin, Texas");
    EXPECT_EQ(sessionLocationLine("", "Texas"), "Texas");
    EXPECT_EQ(sessionLocationLine("Austin", "  "), "Austin");
    EXPECT_EQ(sessionLocationLine(" ", ""), "");
}

// Dates are turned to local time; a zone five hours behind UTC shows it.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qgetenv("TZ");
        hadZone_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "XST5");
        tzset();
    }
    void TearDown() override {
        if (hadZone_) {
            qputenv("TZ", saved_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray saved_;
    bool hadZone_ = false;
};

QString dateLineOf(const Json& recordedAt) {
    return sessionDateLine(UsageSession::fromJson(Json{{"recorded_at", recordedAt}}).recordedAt);
}

TEST_F(LocalZone, DateLineShowsTheLocalDayWithAnEnglishMonth) {
    struct Case {
        Json recordedAt;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"2025-03-05T12:00:00Z", "Mar 5, 2025"},
        {"2025-03-06T03:00:00Z", "Mar 5, 2025"},
        {"2025-03-06T03:00:00.123456+00:00", "Mar 5, 2025"},
        {"2025-01-01T04:59:59Z", "Dec 31, 2024"},
        {"2025-12-31T10:00:00+09:00", "Dec 30, 2025"},
        // Without a zone the time already is local.
        {"2025-11-20T01:00:00", "Nov 20, 2025"},
        {"2025-07-04", "Jul 4, 2025"},
        {"0999-05-09T12:00:00Z", "May 9, 0999"},
        {"not a date", ""},
        {"2025-13-01T00:00:00Z", ""},
        {"", ""},
        {20250305, ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateLineOf(c.recordedAt), c.expected) << c.recordedAt.dump();
    }
    EXPECT_EQ(sessionDateLine(std::nullopt), "");
}

TEST(UsageSession, ReadsEveryKeyTolerantly) {
    const UsageSession session = UsageSession::fromJson(Json::parse(R"({
        "usage_delta_gb": " 0.25 ", "target_country": "de", "target_city": "Berlin",
        "target_region": 7, "recorded_at": "2025-03-05T12:00:00Z", "other": true})"));
    EXPECT_DOUBLE_EQ(session.usageDeltaGb, 0.25);
    EXPECT_EQ(session.targetCountry, "de");
    EXPECT_EQ(session.targetCity, "Berlin");
    EXPECT_EQ(session.targetRegion, "7");
    ASSERT_TRUE(session.recordedAt.has_value());
    EXPECT_EQ(session.recordedAt->toUTC(), QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC));

    EXPECT_EQ(UsageSession::fromJson(Json::object()), UsageSession{});
    EXPECT_EQ(UsageSession::fromJson(Json::array({1, 2})), UsageSession{});
}

TEST(UsageSession, UsedAmountIsTheValuesTextFormAsADecimalNumber) {
    struct Case {
        Json value;
        double expected;
    };
    const std::vector<Case> cases = {
        {0.25, 0.25}, {"0.25", 0.25},     {3, 3},      {"-1", -1},   {"abc", 0}, {true, 0},
        {nullptr, 0}, {Json::array(), 0}, {"0x10", 0}, {"1e400", 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(UsageSession::fromJson(Json{{"usage_delta_gb", c.value}}).usageDeltaGb,
                         c.expected)
            << c.value.dump();
    }
}

Json sessionUsing(const Json& gigabytes, int tag) {
    return Json{{"usage_delta_gb", gigabytes}, {"target_city", "city " + std::to_string(tag)}};
}

QStringList citiesOf(const QList<UsageSession>& sessions) {
    QStringList cities;
    for (const UsageSession& session : sessions) {
        cities.append(session.targetCity);
    }
    return cities;
}

TEST(UsedSessions, KeepsSessionsThatUsedDataInTheirOrder) {
    const Json answer = {{"sessions", Json::array({
                                          sessionUsing("0.25", 1),
                                          sessionUsing(0, 2),
                                          sessionUsing(-1, 3),
                                          Json{{"target_city", "city 4"}},
                                          sessionUsing("many", 5),
                                          "not an object",
                                          42,
                                          sessionUsing(0.001, 8),
                                      })}};
    EXPECT_EQ(citiesOf(usedSessions(answer)), (QStringList{"city 1", "city 8"}));
}

TEST(UsedSessions, ShowsOnlyTheFirstFifteenThatQualify) {
    Json sessions = Json::array();
    for (int i = 0; i < 25; ++i) {
        sessions.push_back(sessionUsing(i % 5 == 0 ? 0.0 : 0.1, i));
    }
    const QList<UsageSession> shown = usedSessions(Json{{"sessions", sessions}});
    ASSERT_EQ(shown.size(), 15);
    EXPECT_EQ(shown.front().targetCity, "city 1");
    EXPECT_EQ(shown.back().targetCity, "city 18");
}

TEST(UsedSessions, AnAnswerWithoutASessionListHasNoSessions) {
    for (const Json& answer :
         {Json::object(), Json{{"sessions", nullptr}}, Json{{"sessions", Json::object({{"a", 1}})}},
          Json{{"sessions", "0.5"}}, Json::array(), Json()}) {
        EXPECT_TRUE(usedSessions(answer).isEmpty()) << answer.dump();
    }
}

} // namespace
} // namespace velmora
