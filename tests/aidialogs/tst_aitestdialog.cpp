// The AI test panel: one slider per setting the registry holds, in the
// panel's order and with spaced labels, each changed with the keypad.
#include "KitFixture.h"
#include "RegistryFixture.h"

#include "aidialogs/AiTestDialog.h"
#include "input/SettingsEditors.h"

#include <QPointer>
#include <QTest>

class TestAiTestDialog : public QObject {
    Q_OBJECT

private slots:
    void rowsFollowTheRegistry();
};

void TestAiTestDialog::rowsFollowTheRegistry()
{
    KitFixture kit;
    RegistryFixture registry;
    kit.show();
    // Starts at 0 and is expected to read 1 after one key press; the pointer is kept so the test
    // can read it back.
    TestSetting* moveLeft = registry.add(new TestSetting("AiUiMoveLeft", 0, 0, 1, 1));
    registry.add(new TestSetting("AiUiShowValues", 0, 0, 1, 1));
    // No "AiStatisticsUpload" here: its row is left out.
    const QStringList keys{"UterusOrange",   "UterusGreen",   "OvaryOrange",    "OvaryGreen",
                           "FeaturesOrange", "FeaturesGreen", "PregnantOrange", "PregnantGreen"};
    // Builds the setting names from the keys: "UterusOrange" becomes "AiUiUterusOrangeTh", the
    // name looked for below.
    for (const QString& key : keys)
        registry.add(new TestSetting(QString("AiUi%1Th").arg(key), 50, 0, 100, 1));

    auto* dialog = makeDialog<AiTestDialog>(&kit.window);
    QCOMPARE(dialog->getTitleText(), QString("AI Test"));
    QCOMPARE(dialog->getType(), BaseDialog::BottomLeft);
    QStringList labels;
    QStringList names;
    for (const SettingsBaseDialog::SettingCtrlWidget* row : dialog->rows()) {
        labels << row->label;
        // A row without a setting adds an empty name, so names and labels keep the same index for
        // the same row.
        names << (row->setting ? row->setting->getName() : QString());
    }
    QCOMPARE(labels,
             QStringList({"Move UI to Left", "Show Values", "Uterus Orange", "Uterus Green", "Ovary Orange",
                          "Ovary Green", "Features Orange", "Features Green", "Pregnant Orange", "Pregnant Green"}));
    QCOMPARE(names.mid(2, 1), QStringList({"AiUiUterusOrangeTh"}));

    dialog->show();
    // The key press below names no widget and goes to whichever has the focus, so the first slider
    // must hold it by now.
    QCOMPARE(QApplication::focusWidget(), dialog->findChild<SettingsSlider*>()->getSlider());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    QCOMPARE(moveLeft->get(), 1);
    // Clears itself when the dialog is destroyed. The deletion may come only once events run,
    // hence the polling check after close().
    QPointer<AiTestDialog> guard(dialog);
    dialog->close();
    QTRY_VERIFY(!guard);
}

QTEST_MAIN(TestAiTestDialog)
#include "tst_aitestdialog.moc"
