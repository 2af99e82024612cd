// A settings catalogue as the scanner loads it: the first byte picks one of
// the shipped catalogues (its file name and the factory that reads it on
// the device), the rest is the file. A catalogue that loads registers only
// settings whose values lie within their ranges, and each takes its value
// again (as the start-up re-applies it to the object it drives). The
// readers of JsonFile itself are fuzz_jsonfile's.
#include "CatalogueFixture.h"
#include "TestRoot.h"

#include "settings/Settings.h"
#include "settings/SettingsObject.h"
#include "settings/TrackingPause.h"

#include <QApplication>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

TestRoot* g_Root = nullptr;
FakeHost* g_Host = nullptr;

} // namespace

// The objects the catalogues drive are made once, before the inputs (Qt
// keeps what its platform and fonts load for the process).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    g_Root = new TestRoot;
    g_Host = new FakeHost;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    TestRoot& root = *g_Root;
    FakeHost& host = *g_Host;
    static const std::vector<ShippedCatalogue> catalogues = shippedCatalogues();
    const ShippedCatalogue& catalogue = catalogues[data[0] % catalogues.size()];
    const QString path = root.writeFile(QStringLiteral("/fuzz/") + catalogue.file,
                                        QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1)));
    Settings settings{Settings::Environment()};
    std::unique_ptr<SettingsFactory> names(catalogue.factory(host));
    if (!settings.loadSettings(path, std::unique_ptr<SettingsFactory>(catalogue.factory(host))))
        return 0;
    const TrackingPause pause(settings.getUserSetting(),
                              TrackingPause::UserScan | TrackingPause::UserSystem | TrackingPause::System,
                              settings.getSystemSettingsTracker());
    for (const QString& setting : names->getAvailableSettings()) {
        SettingsObject* object = settings.getSetting(setting);
        if (!object)
            continue;
        if (!(object->get() >= object->getMin() && object->get() <= object->getMax())) {
            std::fprintf(stderr, "%s holds %d outside %d .. %d\n", qPrintable(setting), object->get(), object->getMin(),
                         object->getMax());
            std::abort();
        }
        (void)object->reapply();
    }
    return 0;
}
