// Notices read to the end, the data-policy notice's boxes and their
// signals, the help browser's styles and the label banner.
#include "KitFixture.h"
#include "LogCapture.h"
#include "RegistryFixture.h"
#include "WaitMarks.h"

#include "input/Notices.h"
#include "settings/BuiltInSettings.h"
#include "widgets/KitResources.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>

namespace {

// The path is good only while the caller's QTemporaryFile lives, because its destructor removes
// the file from disk. The paragraph count sets the height of the text, and with it whether a
// test's window has to scroll.
QString noticeFile(QTemporaryFile& file, int paragraphs)
{
    // A QTemporaryFile gets its name when it is opened, and keeps it after close(). Closing also
    // flushes the text, so a reader opening the path finds the whole page.
    file.open();
    QByteArray html("<html><body>");
    for (int i = 0; i < paragraphs; ++i)
        html += "<p>Paragraph of the notice that the user has to read.</p>";
    html += "</body></html>";
    file.write(html);
    file.close();
    return file.fileName();
}

} // namespace

class TestNotices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void shortNoticeIsReadAtOnce();
    void longNoticeIsReadAtItsEnd();
    void noticeThatFitsOnceLaidOutIsRead();
    void missingNotice();
    void privacyBoxesAndConsent();
    void bannerPopulatedOnce();
    void helpStyles();
};

void TestNotices::shortNoticeIsReadAtOnce()
{
    QTemporaryFile file;
    ScrollableNotice notice(noticeFile(file, 1));
    notice.resize(400, 300);
    // The spy is attached before show(), so a read() emitted while the window is being shown is
    // counted too.
    QSignalSpy read(&notice, &ScrollableNotice::read);
    notice.show();
    QTRY_COMPARE(read.count(), 1);
    QCOMPARE(notice.getNoticeEdit()->focusPolicy(), Qt::NoFocus);
}

void TestNotices::longNoticeIsReadAtItsEnd()
{
    QTemporaryFile file;
    ScrollableNotice notice(noticeFile(file, 80));
    notice.resize(400, 200);
    QSignalSpy read(&notice, &ScrollableNotice::read);
    notice.show();
    // Events queued by show() have to run first. Without this the count of 0 below could just mean
    // that the layout had not happened yet.
    drainQueuedEvents();
    QCOMPARE(read.count(), 0);
    QScrollBar* bar = notice.getNoticeEdit()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCOMPARE(read.count(), 0);
    // Reaching the end, going back to the top and reaching it again has to count as one reading.
    bar->setValue(bar->maximum());
    bar->setValue(0);
    bar->setValue(bar->maximum());
    QCOMPARE(read.count(), 1);
    QVERIFY(notice.wasRead());
}

// Shown at a size that needs the scroll bar, then laid out where the text
// fits (a dialog over the whole screen grows after its first show): with
// nothing left to scroll it is read, and Down goes on to the buttons.
void TestNotices::noticeThatFitsOnceLaidOutIsRead()
{
    QTemporaryFile file;
    ScrollableNotice notice(noticeFile(file, 12));
    // Twelve paragraphs do not fit into a height of 120, which the visible scroll bar confirms
    // below; at 1000 x 700 they do.
    notice.resize(400, 120);
    QSignalSpy read(&notice, &ScrollableNotice::read);
    QSignalSpy onward(&notice, &ScrollableNotice::focusAction);
    notice.show();
    drainQueuedEvents();
    QCOMPARE(read.count(), 0);
    QVERIFY(notice.getNoticeEdit()->verticalScrollBar()->isVisible());
    notice.resize(1000, 700);
    // The bar's disappearance and the signal are waited for one after the other, since both may
    // need further events after the resize.
    QTRY_VERIFY(!notice.getNoticeEdit()->verticalScrollBar()->isVisible());
    QTRY_COMPARE(read.count(), 1);
    QVERIFY(notice.wasRead());
    // With nothing left to scroll, Down has to come out as focusAction instead of being used up by
    // the text.
    notice.getNoticeEdit()->setFocus();
    QTest::keyClick(notice.getNoticeEdit(), Qt::Key_Down);
    QCOMPARE(onward.count(), 1);
}

void TestNotices::missingNotice()
{
    // The constructor copes with a path that cannot be read: the edit then holds a message in
    // place of the notice.
    ScrollableNotice notice("/nonexistent/notice.htm");
    QCOMPARE(notice.getNoticeEdit()->toPlainText(), QString("Failed to load notice!"));
}

// Two notices are built one after the other on the same setting: the first is agreed to and then
// opted out of, the second is opted out of straight away.
void TestNotices::privacyBoxesAndConsent()
{
    KitFixture kit;
    RegistryFixture registry;
    SettingsObject* consent = registry.settings().getSetting(DataPolicySetting::Identifier);
    QVERIFY(consent);
    QCOMPARE(consent->set(1), SettingsObject::SET_SUCC);
    PrivacyNotice notice;
    QVERIFY(notice.getNoticeEdit()->toHtml().contains("Kelbry"));
    // Building the notice wrote nothing back: the consent given stays.
    QCOMPARE(consent->get(), 1);
    QVERIFY(!notice.agreeBox()->isChecked());
    QVERIFY(!notice.agreeBox()->isEnabled() && !notice.optOutBox()->isEnabled());
    QSignalSpy accepted(&notice, &PrivacyNotice::accepted);
    // Emitting read() by hand takes the place of scrolling to the end, as signals are public
    // functions. It is what unlocks both boxes.
    emit notice.read();
    QVERIFY(notice.agreeBox()->isEnabled() && notice.optOutBox()->isEnabled());
    notice.agreeBox()->click();
    QCOMPARE(consent->get(), 1);
    notice.optOutBox()->click();
    // Agreeing sends accepted(true) and opting out accepted(false), so the stored consent goes
    // from 1 to 0 without a further click on the agree box.
    QCOMPARE(accepted.count(), 2);
    QCOMPARE(accepted.at(0).at(0).toBool(), true);
    QCOMPARE(accepted.at(1).at(0).toBool(), false);
    QCOMPARE(consent->get(), 0);

    PrivacyNotice fresh;
    // Consent is already 0 here and neither box has been clicked. Opting out must still report
    // accepted(false), although the stored value does not change.
    QSignalSpy once(&fresh, &PrivacyNotice::accepted);
    emit fresh.read();
    fresh.optOutBox()->click();
    QCOMPARE(once.count(), 1);
    QCOMPARE(once.at(0).at(0).toBool(), false);
    QCOMPARE(fresh.getLastFocusTarget(), fresh.optOutBox());
}

void TestNotices::bannerPopulatedOnce()
{
    LogCapture log;
    QWidget parent;
    LabelBanner banner(&parent, QPoint(10, 20));
    // The margins are given before there is any text, so the check below shows that createText()
    // leaves them as they are.
    banner.setLayoutMargins(QMargins(1, 2, 3, 4));
    banner.createText("Press Freeze to stop");
    QCOMPARE(banner.layout()->contentsMargins(), QMargins(1, 2, 3, 4));
    QCOMPARE(banner.pos(), QPoint(10, 20));
    // isHidden() speaks of the banner's own state, not of its parent's, so this shows that
    // createText() does not show the banner by itself.
    QVERIFY(banner.isHidden());
    // The QPointer turns null when the label is deleted. A refused list must not leak:
    // createText() takes over its labels even when it ignores them.
    QPointer<QLabel> extra = new QLabel("extra");
    banner.createText(QList<QLabel*>{extra});
    QVERIFY(log.contains("LabelBanner already populated; ignoring createText"));
    QVERIFY(!extra);
    QCOMPARE(banner.findChildren<QLabel*>().size(), 1);
}

void TestNotices::helpStyles()
{
    HelpTextBrowser browser;
    browser.setPageHtml("<p>First</p><p>Second</p>");
    // The margin is read from the laid-out block and not from the style sheet text, so it shows
    // that the style reached the paragraph.
    QCOMPARE(browser.document()->firstBlock().blockFormat().bottomMargin(), 6.0);
    QVERIFY(browser.document()->defaultStyleSheet().contains("#ff732d"));
    // Rules are added behind the existing ones, where a later CSS rule wins over an equal earlier
    // one.
    browser.appendStyleRules("p { color: red; }");
    QVERIFY(browser.document()->defaultStyleSheet().endsWith("p { color: red; }"));
}

QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
