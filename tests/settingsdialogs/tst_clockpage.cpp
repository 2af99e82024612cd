// The clock page against a stand-in for systemd-timedated on a private
// system bus: what each form does to network time when built, the toggle's
// round trip through "synchronised", the clock set in microseconds, a
// refused SetNTP leaving the page as the system is, a refusal shown whole
// on the welcome page too, the system's reason with markup shown as its
// characters, and a country change that never picks one of
// several zones by itself.
#include "FakeDBusService.h"
#include "FakeTimedate.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "RegistryFixture.h"
#include "TestBus.h"
#include "WaitMarks.h"

#include "admindialogs/WelcomeDialog.h"
#include "input/BaseComboBox.h"
#include "input/BaseSliders.h"
#include "settings/BuiltInSettings.h"
#include "settingsdialogs/ClockSettingsDialog.h"
#include "simboard/SimClock.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitResources.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTime>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The page's world: the kit's main window, a registry with the built-in
// Country and TimeZone settings and a TimeFormat, and the fake service.
struct Clock {
    explicit Clock(const QString& busAddress, bool ntp)
    {
        fake.setNtpState(ntp);
        service = std::make_unique<FakeDBusService>(busAddress, FakeTimedate::c_Service, FakeTimedate::c_Path, &fake);
        format = registry.add(new TestSetting("TimeFormat", 1, {QString("12h"), QString("24h")}));
        kit.show();
    }
    ~Clock()
    {
        delete page;
        service.reset();
    }
    ClockSettingsDialog* open(bool full = true)
    {
        page = full ? new ClockSettingsDialog(&kit.window)
                    : new ClockSettingsDialog("Clock", BaseDialog::Embedded, &kit.window, false);
        page->show();
        return page;
    }
    QWidget* labelOf(QWidget* field) const
    {
        return qobject_cast<QFormLayout*>(page->contentLayout())->labelForField(field);
    }
    KitFixture kit;
    RegistryFixture registry;
    FakeTimedate fake;
    std::unique_ptr<FakeDBusService> service;
    TestSetting* format = nullptr;
    QPointer<ClockSettingsDialog> page;
};

QStringList sortedZones(QLocale::Country country)
{
    QStringList zones;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds(country))
        if (!zones.contains(QString::fromUtf8(id)))
            zones << QString::fromUtf8(id);
    std::sort(zones.begin(), zones.end());
    return zones;
}

} // namespace

class TestClockPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_Bus.reset(); }
    void formsWhenBuilt_data();
    void formsWhenBuilt();
    void toggleRoundTripThroughSynchronised();
    void manualEditSetsTheClockInMicroseconds();
    void refusedNetworkTimeLeavesThePageAsTheSystemIs();
    void refusedChangeSaysWhy_data();
    void refusedChangeSaysWhy();
    void refusalOnTheWelcomePageShownWhole();
    void refusalReasonIsShownAsText_data();
    void refusalReasonIsShownAsText();
    void countryChangeKeepsOrAsksForTheZone();
    void timeFormatFollowsTheSetting();

private:
    std::unique_ptr<TestBus> m_Bus;
};

void TestClockPage::initTestCase()
{
    initKitResources();
    m_Bus = std::make_unique<TestBus>();
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors());
}

void TestClockPage::formsWhenBuilt_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("automatic"); // editors disabled and in italics
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("full page, network time on") << true << true << 1 << true << QStringList();
    QTest::newRow("full page, network time off") << true << false << 0 << false << QStringList();
    QTest::newRow("embedded, network time on") << false << true << 0 << false << QStringList{"SetNTP 0 0"};
    QTest::newRow("embedded, network time off") << false << false << 0 << false << QStringList();
}

void TestClockPage::formsWhenBuilt()
{
    QFETCH(bool, full);
    QFETCH(bool, ntp);
    QFETCH(int, state);
    QFETCH(bool, automatic);
    QFETCH(QStringList, calls);
    Clock clock(m_Bus->address(), ntp);
    ClockSettingsDialog* page = clock.open(full);
    QCOMPARE(page->ntpState(), state);
    QCOMPARE(clock.fake.calls(), calls);
    QCOMPARE(page->autoDateTime() != nullptr, full);
    if (full)
        QCOMPARE(page->autoDateTime()->getPosValue(), ntp ? 1 : 0);
    for (QWidget* editor : {static_cast<QWidget*>(page->dateEdit()), static_cast<QWidget*>(page->timeEdit())}) {
        QCOMPARE(editor->isEnabled(), !automatic);
        QCOMPARE(editor->styleSheet(), automatic ? QString("font-style: italic;") : QString("font-style: normal;"));
        QCOMPARE(clock.labelOf(editor)->styleSheet(), automatic ? QString("font: italic") : QString("font: none"));
    }
    // The first tick comes at the next full minute.
    QVERIFY(page->clockTimer()->isActive());
    QVERIFY(page->clockTimer()->interval() <= 60000);

    // The first-start dialog switches network time on again as it goes.
    if (!full) {
        clock.fake.clearCalls();
        QVERIFY(page->enableNtp(true));
        QCOMPARE(page->ntpState(), 1);
        QCOMPARE(clock.fake.calls(), QStringList{"SetNTP 1 0"});
        QVERIFY(clock.fake.ntp());
    }
}

void TestClockPage::toggleRoundTripThroughSynchronised()
{
    // The page's ticks run on the process clock: the test moves it on.
    quellmar::sim::SimClock virtualClock;
    const quellmar::sim::SimClock::Scope clockScope(virtualClock);
    const auto secondsPass = [&virtualClock](int seconds) {
        virtualClock.advanceUs(int64_t(seconds) * 1000000);
        return clockTimersHaveLooked();
    };
    Clock clock(m_Bus->address(), false);
    ClockSettingsDialog* page = clock.open();
    BaseSliderToggle* toggle = page->autoDateTime();
    toggle->setTogglePosition(1);
    QCOMPARE(page->ntpState(), 2);
    QCOMPARE(clock.fake.calls(), QStringList{"SetNTP 1 0"});
    QVERIFY(!page->dateEdit()->isEnabled());
    // Asked once a second until synchronised, then every minute.
    QCOMPARE(page->clockTimer()->interval(), 1000);
    QVERIFY(secondsPass(1));
    QCOMPARE(page->ntpState(), 2);
    QCOMPARE(page->clockTimer()->interval(), 1000);
    clock.fake.setSynchronized(true);
    QVERIFY(secondsPass(1));
    QCOMPARE(page->ntpState(), 1);

    // Off again: network time off, then the editors' time is set.
    clock.fake.clearCalls();
    toggle->setTogglePosition(0);
    QCOMPARE(page->ntpState(), 0);
    QCOMPARE(clock.fake.calls(), (QStringList{"SetNTP 0 0", "SetTime 0 0"}));
    QVERIFY(page->dateEdit()->isEnabled());
    QVERIFY(page->timeEdit()->isEnabled());
}

void TestClockPage::manualEditSetsTheClockInMicroseconds()
{
    Clock clock(m_Bus->address(), false);
    ClockSettingsDialog* page = clock.open();
    BaseDateTimeEdit* date = page->dateEdit();
    date->setFocus();
    date->setDate(QDate(2024, 1, 1));
    page->timeEdit()->setTime(QTime(0, 0));
    // Select starts editing, Freeze restores the value from before and ends
    // the edit: the page still applies it.
    QTest::keyClick(date, Qt::Key_Return);
    QVERIFY(date->isEditing());
    QTest::keyClick(date, Qt::Key_Up);
    QTest::keyClick(date, Qt::Key_Escape);
    QVERIFY(!date->isEditing());
    QCOMPARE(date->date(), QDate(2024, 1, 1));
    QCOMPARE(clock.fake.calls(), QStringList{"SetTime 0 0"});
    // Microseconds of 2024-01-01 00:00 UTC, plus the clock's own second and
    // millisecond of the minute.
    const qlonglong offset = clock.fake.lastTime - 1704067200000000LL;
    QVERIFY2(offset >= 0 && offset < 60000000LL, qPrintable(QString::number(offset)));
    QCOMPARE(offset % 1000, 0LL);
}

void TestClockPage::refusedNetworkTimeLeavesThePageAsTheSystemIs()
{
    {
        // Switching on is refused: the toggle goes back to OFF and the
        // editors stay usable.
        Clock clock(m_Bus->address(), false);
        ClockSettingsDialog* page = clock.open();
        clock.fake.refuseNtp = true;
        LogCapture log;
        // The page aims its tick at the next full minute, (60 - second) s
        // away by the wall clock: at second 59 that is a second, as the
        // polling is, so the check takes the clock's second on both sides.
        const int secondBefore = QTime::currentTime().second();
        page->autoDateTime()->setTogglePosition(1);
        const int secondAfter = QTime::currentTime().second();
        QVERIFY(log.mentions("Failed to SetNTP to true:(org.freedesktop.DBus.Error.AccessDenied) Not allowed"));
        QCOMPARE(page->ntpState(), 0);
        QCOMPARE(page->autoDateTime()->getPosValue(), 0);
        QVERIFY(page->dateEdit()->isEnabled());
        // Not asked once a second as while waiting for synchronisation.
        const int interval = page->clockTimer()->interval();
        QVERIFY2(interval == (60 - secondBefore) * 1000 || interval == (60 - secondAfter) * 1000,
                 qPrintable(QStringLiteral("%1 ms at second %2..%3").arg(interval).arg(secondBefore).arg(secondAfter)));
    }
    {
        // Switching off is refused: network time still keeps the clock, so
        // the page shows it on and sets no time by hand.
        Clock clock(m_Bus->address(), true);
        ClockSettingsDialog* page = clock.open();
        clock.fake.refuseNtp = true;
        page->autoDateTime()->setTogglePosition(0);
        QCOMPARE(page->ntpState(), 1);
        QCOMPARE(page->autoDateTime()->getPosValue(), 1);
        QVERIFY(!page->dateEdit()->isEnabled());
        QCOMPARE(clock.fake.calls(), QStringList{"SetNTP 0 0"});
        // enableNtp reports the failure and leaves the state.
        QVERIFY(!page->enableNtp(false));
        QCOMPARE(page->ntpState(), 1);
    }
}

void TestClockPage::refusedChangeSaysWhy_data()
{
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("shown");
    const QString chicago = QStringLiteral("America/Chicago");
    QTest::newRow("network time on") << false << chicago << "toggle on"
                                     << "ntp"
                                     << "The system did not switch network time on (Not allowed)." << chicago;
    QTest::newRow("network time off")
        << true << chicago << "toggle off"
        << "ntp"
        << "The system keeps network time (Not allowed), so the clock cannot be set by hand." << chicago;
    QTest::newRow("date by hand")
        << false << chicago << "edit date"
        << "time"
        << "The system did not take the new date and time (Automatic time synchronization is enabled)." << chicago;
    QTest::newRow("time zone") << false << chicago << "next zone"
                               << "zone"
                               << "The system did not take the time zone %1; America/Chicago stays." << chicago;
    // The zone kept is none of the country's: the list asks for a zone again
    // rather than name the refused one.
    QTest::newRow("time zone, the kept one not listed")
        << false << "Europe/Berlin"
        << "next zone"
        << "zone"
        << "The system did not take the time zone %1; Europe/Berlin stays."
        << QString(ClockSettingsDialog::c_ChooseZone);
}

void TestClockPage::refusedChangeSaysWhy()
{
    QFETCH(bool, ntp);
    QFETCH(QString, kept);
    QFETCH(QString, change);
    QFETCH(QString, refused);
    QFETCH(QString, sentence);
    QFETCH(QString, shown);
    const QStringList us = sortedZones(QLocale::UnitedStates);
    const int chicago = us.indexOf("America/Chicago");
    if (chicago < 0 || chicago + 1 >= us.size())
        QSKIP("Qt's time-zone data lacks the zones this test uses");
    Clock clock(m_Bus->address(), ntp);
    QCOMPARE(clock.registry.settings().set(TimeZoneSetting::Identifier, kept, false), Settings::SUCCESS);
    ClockSettingsDialog* page = clock.open();
    QCOMPARE(page->timeZoneBox()->findText(kept) >= 0, kept == us.value(chicago));
    if (kept != us.value(chicago)) {
        // Shown where the other rows start, the unit's zone left as it is.
        const QSignalBlocker blocker(page->timeZoneBox());
        page->timeZoneBox()->setCurrentText(us.value(chicago));
    }
    QLabel* line = page->refusalLabel();
    QVERIFY(!line->isVisibleTo(page));
    auto act = [&] {
        if (change == "toggle on" || change == "toggle off") {
            page->autoDateTime()->setTogglePosition(change == "toggle on" ? 1 : 0);
        } else if (change == "edit date") {
            BaseDateTimeEdit* date = page->dateEdit();
            date->setFocus();
            QTest::keyClick(date, Qt::Key_Return);
            QTest::keyClick(date, Qt::Key_Up);
            QTest::keyClick(date, Qt::Key_Return);
        } else {
            page->timeZoneBox()->setFocus();
            QTest::keyClick(page->timeZoneBox(), Qt::Key_Right);
        }
    };
    std::atomic<bool>& refuse = refused == "ntp" ? clock.fake.refuseNtp
        : refused == "time"                      ? clock.fake.refuseTime
                                                 : clock.fake.refuseZone;
    refuse = true;
    act();
    QCOMPARE(line->text(), sentence.arg(us.value(chicago + 1)));
    QVERIFY(line->isVisibleTo(page));
    // The list shows the zone the system keeps, not the refused one, and
    // the date and the time are the clock's, not a refused edit's.
    QCOMPARE(page->timeZoneBox()->currentText(), shown);
    QCOMPARE(page->dateEdit()->date(), QDate::currentDate());
    // The page grew by the sentence's lines: all of them above Back, the
    // page on the screen.
    QWidget* back = page->getBackButton();
    QVERIFY(back);
    const auto where = [&] {
        return QString("the line %1 to %2 (%3 high of %4), Back from %5, the page %6 to %7")
            .arg(line->mapTo(page, QPoint()).y())
            .arg(line->mapTo(page, QPoint(0, line->height())).y())
            .arg(line->height())
            .arg(line->heightForWidth(line->width()))
            .arg(back->mapTo(page, QPoint()).y())
            .arg(page->geometry().top())
            .arg(page->geometry().bottom());
    };
    QTRY_VERIFY2(line->height() >= line->heightForWidth(line->width()) &&
                     line->mapTo(page, QPoint(0, line->height())).y() <= back->mapTo(page, QPoint()).y() &&
                     page->geometry().top() >= 0 && page->geometry().bottom() < 768,
                 qPrintable(where()));
    // The same change, taken this time: the sentence goes.
    refuse = false;
    act();
    QVERIFY(!line->isVisibleTo(page));
}

// The welcome page holds the clock's rows to their height: a refusal of
// the date set by hand (the system service's longest reason) shows in all
// its lines under them, at 1024 x 768.
void TestClockPage::refusalOnTheWelcomePageShownWhole()
{
    Clock clock(m_Bus->address(), false);
    QPointer<WelcomeDialog> welcome =
        new WelcomeDialog("Welcome DUNLITH QYR UNKNOWN", BaseDialog::FullScreen, &clock.kit.window);
    welcome->show();
    QVERIFY(QTest::qWaitForWindowExposed(welcome));
    auto* page = welcome->findChild<ClockSettingsDialog*>();
    QVERIFY(page);
    clock.fake.refuseTime = true;
    BaseDateTimeEdit* date = page->dateEdit();
    date->setFocus();
    QTest::keyClick(date, Qt::Key_Return);
    QTest::keyClick(date, Qt::Key_Up);
    QTest::keyClick(date, Qt::Key_Return);
    QLabel* line = page->refusalLabel();
    QCOMPARE(line->text(),
             QString("The system did not take the new date and time (Automatic time synchronization is enabled)."));
    QTRY_VERIFY(line->isVisible());
    QCoreApplication::processEvents();
    const auto lines = [line] {
        return QString("%1 of %2 high, bottom %3 in a page of %4")
            .arg(line->height())
            .arg(line->heightForWidth(line->width()))
            .arg(line->geometry().bottom())
            .arg(line->parentWidget()->height());
    };
    QTRY_VERIFY2(line->height() >= line->heightForWidth(line->width()) &&
                     line->geometry().bottom() < line->parentWidget()->height(),
                 qPrintable(lines()));
    QVERIFY(line->heightForWidth(line->width()) > line->fontMetrics().height()); // more than one line
    QVERIFY(welcome->geometry().bottom() < 768);
    delete welcome;
}

// The reason is timedated's error text, the system's and not the page's:
// one with markup in it is shown as its characters on the page's one line,
// whichever change it refuses.
void TestClockPage::refusalReasonIsShownAsText_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("markup");
    for (const QString& markup : OutsideText::c_Markups)
        for (const char* refused : {"network time on", "network time off", "date by hand"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(refused, markup))) << QString(refused) << markup;
}

void TestClockPage::refusalReasonIsShownAsText()
{
    QFETCH(QString, refused);
    QFETCH(QString, markup);
    Clock clock(m_Bus->address(), refused == "network time off");
    ClockSettingsDialog* page = clock.open();
    QVERIFY(QTest::qWaitForWindowExposed(&clock.kit.window));
    clock.fake.setRefusalText(markup);
    if (refused == "date by hand") {
        clock.fake.refuseTime = true;
        BaseDateTimeEdit* date = page->dateEdit();
        date->setFocus();
        QTest::keyClick(date, Qt::Key_Return);
        QTest::keyClick(date, Qt::Key_Up);
        QTest::keyClick(date, Qt::Key_Return);
    } else {
        clock.fake.refuseNtp = true;
        page->autoDateTime()->setTogglePosition(refused == "network time on" ? 1 : 0);
    }
    QTRY_VERIFY(page->refusalLabel()->isVisible());
    QVERIFY2(page->refusalLabel()->text().contains(markup), qPrintable(page->refusalLabel()->text()));
    QCOMPARE(OutsideText::misread(page, markup), QString());
}

void TestClockPage::countryChangeKeepsOrAsksForTheZone()
{
    const QStringList us = sortedZones(QLocale::UnitedStates);
    const QStringList ireland = sortedZones(QLocale::Ireland);
    const QStringList australia = sortedZones(QLocale::Australia);
    if (us.size() < 2 || ireland.size() != 1 || australia.size() < 2)
        QSKIP("Qt's time-zone data lacks the countries this test uses");
    Clock clock(m_Bus->address(), false);
    Settings& settings = clock.registry.settings();
    QCOMPARE(settings.set(TimeZoneSetting::Identifier, QString("America/Chicago"), false), Settings::SUCCESS);
    clock.fake.clearCalls();
    ClockSettingsDialog* page = clock.open();
    BaseComboBox* zones = page->timeZoneBox();
    // Built with the default country: its sorted zones, and building
    // applies none.
    QCOMPARE(page->countryTimeZones("United States"), us);
    QCOMPARE(zones->count(), us.size());
    QCOMPARE(zones->currentText(), QString("America/Chicago"));
    QVERIFY(clock.fake.calls().isEmpty());

    // A country of one zone takes it.
    QCOMPARE(settings.set(CountrySetting::Identifier, QString("Ireland"), false), Settings::SUCCESS);
    QCOMPARE(zones->count(), 1);
    QCOMPARE(clock.fake.calls(), QStringList{"SetTimezone " + ireland.first() + " 0"});
    clock.fake.clearCalls();

    // Several zones, none of them the current one: the user chooses.
    QCOMPARE(settings.set(CountrySetting::Identifier, QString("Australia"), false), Settings::SUCCESS);
    QCOMPARE(zones->currentText(), QString(ClockSettingsDialog::c_ChooseZone));
    QCOMPARE(zones->count(), australia.size() + 1);
    QVERIFY(clock.fake.calls().isEmpty());
    zones->setFocus();
    QTest::keyClick(zones, Qt::Key_Right);
    QCOMPARE(zones->currentText(), australia.first());
    QCOMPARE(clock.fake.calls(), QStringList{"SetTimezone " + australia.first() + " 0"});
    QCOMPARE(zones->count(), australia.size());
    QCOMPARE(settings.get(TimeZoneSetting::Identifier).toString(), australia.first());
    clock.fake.clearCalls();

    // Back to a country whose zones hold the current one: it stays.
    QCOMPARE(settings.set(CountrySetting::Identifier, QString("Australia"), false), Settings::SUCCESS);
    QCOMPARE(zones->currentText(), australia.first());
    QVERIFY(clock.fake.calls().isEmpty());
}

void TestClockPage::timeFormatFollowsTheSetting()
{
    Clock clock(m_Bus->address(), false);
    ClockSettingsDialog* page = clock.open();
    QCOMPARE(page->timeEdit()->displayFormat(), QString("HH:mm"));
    QCOMPARE(clock.format->set(0), SettingsObject::SET_SUCC);
    QCOMPARE(page->timeEdit()->displayFormat(), QString("hh:mm ap"));
}

int main(int argc, char** argv)
{
    // The microsecond check reads the editors' local time as UTC.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    TestClockPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clockpage.moc"
