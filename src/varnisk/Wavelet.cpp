/*
 * Maps the wavelet registers, loads a library of named filter sets and programs the stage from an
 * option. applyConfig drives the whole path: setFilter looks up each level's filter by name and
 * hands its taps to that level's WaveletLevelCfg, the thresholds follow, and the level count goes
 * to the hardware last. The enable flag and the wanted level count are kept in members, because
 * the control register holds a count of 0 while the stage is disabled. The level objects hold raw
 * addresses inside the mapped window, so they exist only once mapping has succeeded and are
 * deleted before the window goes.
 */
#include "varnisk/Wavelet.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "platform/pl/ImageBlocks.h"
#include "utilities/JsonFile.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/RegDump.h"
#include "varnisk/WaveletLevelCfg.h"
#include "varnisk/WaveletOptionCfg.h"

#include <QJsonObject>
#include <QMetaEnum>

namespace wv = quellmar::pl::wavelet;

Wavelet* Wavelet::create(int fd, CtrlVarnisk* owner)
{
    // The object is already a child of the owner here; deleting it on failure also removes it from
    // the owner's children, so no dangling child stays behind.
    auto* object = new Wavelet(fd, owner);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

QString Wavelet::coefficientFile()
{
    return Quellmar::resourcePath(QStringLiteral("/json/waveletFilterCoefficients.jsonc"));
}

Wavelet::Wavelet(int fd, CtrlVarnisk* owner)
    : QObject(owner)
    , m_Owner(owner)
    , m_Levels(c_LevelCount, nullptr)
{
    // The mapping result is tested only after the filters are loaded, so when both fail only the
    // filter error is logged. Either early return leaves m_Valid false and the level slots null,
    // which the destructor and getLevelConfig can handle.
    const bool mapped = m_Window.map(fd, wv::c_Offset, wv::c_Size);
    if (!loadFilters(coefficientFile()))
        return;
    if (!mapped) {
        LOGE << "Failed to mmap wavelet filter memory!";
        return;
    }
    for (int i = 0; i < c_LevelCount; ++i)
        m_Levels[i] = new WaveletLevelCfg(i, m_Window.address(wv::levelControl(i)),
                                          reinterpret_cast<volatile int*>(m_Window.address(wv::levelCoefficients(i))));
    // A count of 0 brings the hardware in line with the initial members: disabled, with no active
    // levels.
    m_Window.write32(wv::c_Control, 0);
    m_Valid = true;
}

Wavelet::~Wavelet()
{
    // The destructor body runs before the members are destroyed, so the level objects go while the
    // window they point into still exists.
    qDeleteAll(m_Levels);
}

WaveletLevelCfg* Wavelet::getLevelConfig(int level) const
{
    return level >= 0 && level < c_LevelCount ? m_Levels.at(level) : nullptr;
}

void Wavelet::writeLevelCount(int count)
{
    // Read, change and write back, so that the register bits outside the level field keep their
    // values.
    const uint32_t word = m_Window.read32(wv::c_Control);
    m_Window.write32(wv::c_Control, (word & ~wv::c_ControlLevels) | (uint32_t(count) & wv::c_ControlLevels));
}

bool Wavelet::setEnabled(bool enable)
{
    // Disabling writes 0 but leaves m_ActiveLevels alone, so enabling again restores the earlier
    // count: after 4 levels, off and on writes 0 and then 4.
    m_Enabled = enable;
    writeLevelCount(enable ? m_ActiveLevels : 0);
    return true;
}

bool Wavelet::setActiveLevels(int count)
{
    // The unsigned comparison covers both ends at once: -1 turns into a huge value and is refused,
    // while 6 is still accepted because this is a count and not an index.
    if (unsigned(count) > unsigned(c_LevelCount))
        return false;
    m_ActiveLevels = count;
    if (m_Enabled)
        writeLevelCount(count);
    return true;
}

bool Wavelet::setSynthesisDisabled(bool disable)
{
    if (disable)
        m_Window.set32(wv::c_Debug, wv::c_DebugSynthesisOff);
    else
        m_Window.clear32(wv::c_Debug, wv::c_DebugSynthesisOff);
    return true;
}

bool Wavelet::isSynthesisDisabled() const
{
    return m_Window.read32(wv::c_Debug) & wv::c_DebugSynthesisOff;
}

QString Wavelet::getFilterName(const int& level) const
{
    const WaveletLevelCfg* cfg = getLevelConfig(level);
    if (!cfg)
        return QString();
    // The registers hold only taps, so the name is found by comparing values. The index -1 is a
    // filler that the comparison ignores.
    const WaveletFilter current(
        cfg->getCoefficient(WaveletLevelCfg::AnalyzeL), cfg->getCoefficient(WaveletLevelCfg::AnalyzeH),
        cfg->getCoefficient(WaveletLevelCfg::SynthesizeL), cfg->getCoefficient(WaveletLevelCfg::SynthesizeH), -1);
    for (auto it = m_Filters.cbegin(); it != m_Filters.cend(); ++it)
        if (it.value() == current)
            return it.key();
    return QString();
}

bool Wavelet::setFilter(const int& level, const QString& name)
{
    if (!m_Filters.contains(name)) {
        LOGE << "Filter " << name << " not found!";
        return false;
    }
    // Here the argument is an index, so 6 is already refused. The check must come before m_Levels
    // is indexed below.
    if (unsigned(level) >= unsigned(c_LevelCount)) {
        LOGE << "Level " << level << " is out of range 0.." << c_LevelCount;
        return false;
    }
    const WaveletFilter filter = m_Filters.value(name);
    if (!filter.isValid()) {
        LOGE << "Filter " << name << " is invalid!";
        return false;
    }
    return m_Levels[level]->setCoefficient(filter.getAnalysisL(), filter.getAnalysisH(), filter.getSynthesisL(),
                                           filter.getSynthesisH());
}

// Programs levels 0 to n - 1 and then enables the stage; registers of levels from n upwards keep
// their old contents. If setFilter refuses a name, the levels before it are already rewritten, but
// the level count and the enable state stay as they were.
bool Wavelet::applyConfig(const WaveletOptionCfg& cfg)
{
    if (!cfg.isValid())
        return false;
    const int n = cfg.getActiveLevels();
    // An option without levels is a valid request to switch the stage off, hence the true result.
    if (n <= 0) {
        setEnabled(false);
        return true;
    }
    if (n > m_Levels.size()) {
        LOGE << QString("Invalid number of levels in config %1 out of range 0..%2").arg(n).arg(m_Levels.size());
        return false;
    }
    const QMetaEnum bands = QMetaEnum::fromType<WaveletLevelCfg::Band>();
    for (int i = 0; i < n; ++i) {
        if (!setFilter(i, cfg.getFilter(i)))
            return false;
        WaveletLevelCfg* level = m_Levels[i];
        // A threshold of -1 from the option switches the matching edge function off in the level.
        level->setEdgePreserveThreshold(cfg.getEdgePreserveThreshold(i));
        level->setEdgeEnhanceThreshold(cfg.getEdgeEnhanceThreshold(i));
        level->setEdgeEnhaceCoefficient(cfg.getEdgeEnhanceCoefficient(i));
        for (int k = 0; k < bands.keyCount(); ++k) {
            const auto band = WaveletLevelCfg::Band(bands.value(k));
            // LL has no threshold registers, and the level's setter would refuse it and log an
            // error.
            if (band == WaveletLevelCfg::LL)
                continue;
            const int threshold = cfg.getBandThreshold(i, band);
            level->setBandThreshold(band, threshold, cfg.getBandThresholdMode(i, band));
        }
    }
    // While disabled, this only stores the count and setEnabled writes it. While already enabled,
    // it reaches the register at once and setEnabled repeats the same value.
    setActiveLevels(n);
    setEnabled(true);
    return true;
}

bool Wavelet::loadFilters(QString path)
{
    QJsonObject object;
    QJsonParseError error{};
    if (!JsonFile::readJsonFile(path, object, &error)) {
        LOGE << "Fail to load filter coefficients from " << path << " " << error.errorString();
        return false;
    }
    if (object.isEmpty()) {
        LOGE << "Fail to load filter coefficients from " << path << " is empty";
        return false;
    }
    // QJsonObject keeps its keys sorted, so the sets are read in name order.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A malformed set is logged by the WaveletFilter constructor and left out, without failing
        // the load. Existing entries are not cleared, so loading a second file adds to the library
        // and replaces sets of the same name.
        const WaveletFilter filter(it.key(), it.value());
        if (filter.isValid())
            m_Filters.insert(it.key(), filter);
    }
    return true;
}

void Wavelet::dump(QTextStream& stream, int indent, int width)
{
    RegDump group(QStringLiteral("Wavelet"), m_Window.spaceBase(), QStringLiteral("*****"));
    group.append(new RegDumpEntry(QStringLiteral("Control"), m_Window.address(wv::c_Control), 1));
    group.append(new RegDumpEntry(QStringLiteral("Level Config"), m_Window.address(wv::levelControl(0)),
                                  wv::c_LevelControlWords * c_LevelCount));
    // The labels follow the order of CoeffId, because the index f also selects the filter's offset
    // in the coefficient block.
    const char* const filters[] = {"Analysis-L", "Analysis-H", "Synthesis-L", "Synthesis-H"};
    for (int level = 0; level < c_LevelCount; ++level)
        for (int f = 0; f < 4; ++f)
            group.append(new RegDumpEntry(QString("Level %1: %2").arg(level).arg(filters[f]),
                                          m_Window.address(wv::levelCoefficients(level) + wv::c_FilterBytes * f),
                                          wv::c_TapCount));
    group.append(new RegDumpEntry(QStringLiteral("Edge Debug"), m_Window.address(wv::c_EdgeDebug), 1));
    group.append(new RegDumpEntry(QStringLiteral("Debug"), m_Window.address(wv::c_Debug), 1));
    group.dump(stream, indent, width);
}
