// The AI catalogue: the threshold names, the model choice with its two
// locks, the overlay position and the statistics upload reaching their
// objects, and a window without a workflow manager.
#include "CatalogueFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "settings/Settings.h"

#include <QFile>
#include <QKeyEvent>
#include <QTest>

// Drives the AI settings factory with fake hosts and checks both directions: a value set on a
// setting has to arrive in the host's recorded fields, and a signal from the host has to lock or
// free the setting. Apart from the name check, each test loads a catalogue into its own Settings
// through a factory built on the fake's targets. The key test also publishes its Settings as the
// global instance, which it has to withdraw before that local object dies.
class TestAiSettings : public QObject {
    Q_OBJECT

private slots:
    // Ids run in pairs, orange before green, so id 5 is the green threshold of the features pair.
    // locksAndBindings uses the same names as setting keys.
    void thresholdNames()
    {
        const QStringList expected = {"AiUiUterusOrangeTh",   "AiUiUterusGreenTh",    "AiUiOvaryOrangeTh",
                                      "AiUiOvaryGreenTh",     "AiUiFeaturesOrangeTh", "AiUiFeaturesGreenTh",
                                      "AiUiPregnantOrangeTh", "AiUiPregnantGreenTh"};
        QStringList names;
        for (int id = 0; id < 8; ++id)
            names << AiSettingsFactory::getAiUiThresholdId(id);
        QCOMPARE(names, expected);
        // One step past either end gives a null string, which is stricter than empty: a non-null
        // "" would fail here.
        QVERIFY(AiSettingsFactory::getAiUiThresholdId(8).isNull());
        QVERIFY(AiSettingsFactory::getAiUiThresholdId(-1).isNull());
    }

    void modelChoiceOffersEveryModel()
    {
        // An entry that names some models: every model is offered, in the
        // enumeration's order, and the chosen one keeps its choice without
        // being applied.
        TestRoot root;
        // Declared before the Settings, so the host is destroyed after it; the factory and the
        // bindings hold pointers into the host.
        FakeHost host;
        QFile shipped(shippedJsonDir() + "/aiSettings.jsonc");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QByteArray text = shipped.readAll();
        const QByteArray entry = R"("KelbryModel": { "enabled": true, "default": "None" })";
        // QByteArray::replace does nothing when the text is absent, so without this check a
        // changed catalogue would run the test unpatched.
        QVERIFY(text.contains(entry));
        text.replace(entry, R"("KelbryModel": { "enabled": true, "options": ["None", "Aging"], "default": "Aging" })");
        const QString path = root.writeFile("/tmp/aiSettings.jsonc", text);
        Settings settings{Settings::Environment()};
        QVERIFY(settings.loadSettings(path, std::make_unique<AiSettingsFactory>(&host.ai, host.ai.targets())));
        SettingsObject* model = settings.getSetting(AiSettingsFactory::KelbryModel);
        QVERIFY(model);
        // The entry lists None and Aging only, yet BinaryPregnancy appears between them. That
        // moves Aging from position 1 in the entry to index 2.
        QCOMPARE(model->getOptionsAsStringList(), (QStringList{"None", "BinaryPregnancy", "Aging"}));
        QCOMPARE(model->get(), 2);
        Quellmar::KelbryModel chosen = Quellmar::KelbryModel::None;
        QVERIFY(settings.get(AiSettingsFactory::KelbryModel, chosen));
        QCOMPARE(chosen, Quellmar::KelbryModel::Aging);
        // Loading stored index 2 but called no switching. Only an explicit set, as below, records
        // a model in the host.
        QVERIFY(host.ai.models.isEmpty());
        // The model offered only now can be chosen.
        QCOMPARE(model->set(1), SettingsObject::SET_SUCC);
        QCOMPARE(host.ai.models, QList<Quellmar::KelbryModel>{Quellmar::KelbryModel::BinaryPregnancy});
    }

    // Two sources can lock the model choice, and each signal releases only its own lock. The calls
    // overlap on purpose: loading starts, the workflow takes the model, loading ends, the workflow
    // lets go. Only after the last step is the choice free.
    void locksAndBindings()
    {
        TestRoot root;
        FakeHost host;
        Settings settings{Settings::Environment()};
        QVERIFY(settings.loadSettings(shippedJsonDir() + "/aiSettings.jsonc",
                                      std::make_unique<AiSettingsFactory>(&host.ai, host.ai.targets())));
        SettingsObject* model = settings.getSetting(AiSettingsFactory::KelbryModel);
        QVERIFY(model);
        emit host.ai.facade.notifyModelInitializing(true);
        QVERIFY(model->isLocked());
        QCOMPARE(model->getLockReason(), QString("Loading..."));
        QCOMPARE(model->set(2), SettingsObject::SET_ERR_LOCKED);
        emit host.ai.workflows.notifyKelbryModelOwned(true);
        emit host.ai.facade.notifyModelInitializing(false);
        QVERIFY(model->isLocked());
        // The reason moves on to the lock that remains, so the user is not told "Loading..." after
        // loading has ended.
        QCOMPARE(model->getLockReason(), QString("In use by workflow"));
        emit host.ai.workflows.notifyKelbryModelOwned(false);
        QVERIFY(!model->isLocked());
        // Emptied so that the comparison below counts this one set only, whatever was recorded
        // earlier.
        host.ai.models.clear();
        QCOMPARE(model->set(2), SettingsObject::SET_SUCC);
        QCOMPARE(host.ai.models, QList<Quellmar::KelbryModel>{Quellmar::KelbryModel::Aging});

        QCOMPARE(settings.getSetting(AiSettingsFactory::AiUiMoveLeft)->set(1), SettingsObject::SET_SUCC);
        // Switched off before on, so both directions are seen to reach the host, whatever value it
        // started with.
        QCOMPARE(settings.getSetting(AiSettingsFactory::AiStatisticsUpload)->set(0), SettingsObject::SET_SUCC);
        QVERIFY(!host.ai.upload);
        QCOMPARE(settings.getSetting(AiSettingsFactory::AiStatisticsUpload)->set(1), SettingsObject::SET_SUCC);
        QVERIFY(host.ai.upload);
        for (int id = 0; id < 8; ++id)
            QVERIFY(settings.getSetting(AiSettingsFactory::getAiUiThresholdId(id)));
    }

    void programmableKeysSwitchTheModel()
    {
        using Quellmar::KelbryModel;
        using F = Quellmar::ProgKeyFunc;
        TestRoot root;
        FakeHost host;
        QKeyEvent key(QEvent::KeyPress, Quellmar::Key_Oblong, Qt::NoModifier);
        QObject receiver;
        Settings settings{Settings::Environment()};
        // The key handler is given no Settings and finds it through this global instance.
        Settings::setInstance(&settings);
        {
            // Without the AI model setting the key is still consumed.
            LogCapture log;
            QVERIFY(host.pro.handleProgrammableKey(F::KelbryToggle, &receiver, &key));
            QVERIFY(log.contains("There is no KelbryModel setting!"));
        }
        QVERIFY(settings.loadSettings(shippedJsonDir() + "/aiSettings.jsonc",
                                      std::make_unique<AiSettingsFactory>(&host.ai, host.ai.targets())));
        // Reads the stored setting, while host.ai.models records what was applied; the test checks
        // that both agree. If the typed read fails, None is returned.
        auto current = [&]() {
            KelbryModel model = KelbryModel::None;
            settings.get(AiSettingsFactory::KelbryModel, model);
            return model;
        };
        // The toggle starts with the pregnancy model and alternates.
        for (KelbryModel expected : {KelbryModel::BinaryPregnancy, KelbryModel::Aging, KelbryModel::BinaryPregnancy}) {
            QVERIFY(host.pro.handleProgrammableKey(F::KelbryToggle, &receiver, &key));
            QCOMPARE(current(), expected);
        }
        QCOMPARE(host.ai.models,
                 (QList<KelbryModel>{KelbryModel::BinaryPregnancy, KelbryModel::Aging, KelbryModel::BinaryPregnancy}));
        // Already active and unlocked: nothing is set, nothing shown.
        QVERIFY(host.pro.handleProgrammableKey(F::KelbryPreg, &receiver, &key));
        // Still the three entries from the toggles, so pressing the key of the active model
        // applied nothing.
        QCOMPARE(host.ai.models.size(), 3);
        QVERIFY(host.modelHost.toasts.isEmpty());
        // Locked with a reason: a warning toast, also for the active model.
        emit host.ai.facade.notifyModelInitializing(true);
        QVERIFY(host.pro.handleProgrammableKey(F::KelbryPreg, &receiver, &key));
        QCOMPARE(host.modelHost.toasts, QStringList{"warning 2000 BinaryPregnancy: Loading..."});
        // Unlocked first, otherwise the next key press would end in the lock warning and never
        // reach the refusal.
        emit host.ai.facade.notifyModelInitializing(false);
        // Refused by the switching: an error toast, the old value stays.
        host.ai.accept = false;
        LogCapture log;
        QVERIFY(host.pro.handleProgrammableKey(F::KelbryAging, &receiver, &key));
        // The list still holds the earlier warning, hence last().
        QCOMPARE(host.modelHost.toasts.last(), QString("error 2000 Failed to activate the Kelbry model Aging"));
        QVERIFY(log.contains("Failed to activate the Kelbry model Aging"));
        QCOMPARE(current(), KelbryModel::BinaryPregnancy);
        // The instance points to a local object, so it is cleared before that object goes out of
        // scope.
        Settings::setInstance(nullptr);
    }

    void withoutWorkflowManager()
    {
        TestRoot root;
        FakeAiHost ai;
        AiSettingsFactory::Targets targets = ai.targets();
        // Only the owner is taken out of the copied targets; the AI host itself stays valid. The
        // model setting has to be registered all the same, with one log line about the gap.
        targets.modelOwner = nullptr;
        Settings settings{Settings::Environment()};
        LogCapture log;
        QVERIFY(settings.loadSettings(shippedJsonDir() + "/aiSettings.jsonc",
                                      std::make_unique<AiSettingsFactory>(&ai, targets)));
        QCOMPARE(log.count("Workflow manager is a nullptr!"), 1);
        QVERIFY(settings.getSetting(AiSettingsFactory::KelbryModel));
    }
};

// Generates main(), which runs the private slots as tests. The moc output is included below
// because a Q_OBJECT class defined in a .cpp file needs it in the same unit.
QTEST_MAIN(TestAiSettings)
#include "tst_aisettings.moc"
