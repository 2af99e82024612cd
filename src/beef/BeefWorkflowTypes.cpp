/*
 * Supplies the rules and texts that turn stored scans, cows and group settings into figures and
 * table rows. Group matching works in two steps: each group tests an age on its own, then one
 * custom group may be picked for an age beyond the range that the custom groups span. The row
 * builder joins scans to cows by id and reuses that matching together with the name and duration
 * formatters. Nothing here touches storage or widgets, and the one piece of state kept between
 * calls is a text collator for each thread.
 */
#include "beef/BeefWorkflowTypes.h"

#include <QCollator>
#include <QCoreApplication>
#include <QHash>

#include <cmath>
#include <utility>

namespace BeefWorkflowTypes {

namespace {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

bool isEnabledCustom(const GroupConfig& group)
{
    return group.enabled && group.custom;
}

qint64 secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.secsTo(to);
}

// One run of a tag: a run of digits or a run of anything else.
struct TagPiece {
    // Refers into the tag's own characters, so the split string must outlive its pieces.
    QStringRef text;
    bool digits = false;
};

QVector<TagPiece> splitTag(const QString& tag)
{
    // Cuts wherever digit and non-digit characters meet, so the two kinds alternate: "A12-3" gives
    // "A", "12", "-", "3". An empty tag gives no pieces.
    QVector<TagPiece> pieces;
    int start = 0;
    while (start < tag.size()) {
        const bool digits = tag.at(start).isDigit();
        int end = start + 1;
        while (end < tag.size() && tag.at(end).isDigit() == digits)
            ++end;
        pieces.append({tag.midRef(start, end - start), digits});
        start = end;
    }
    return pieces;
}

// Digit runs by their value: without leading zeros the longer is larger,
// equal lengths compare digit by digit; equal values put fewer leading
// zeros first so that the order stays total.
int compareDigits(const QStringRef& a, const QStringRef& b)
{
    int i = 0;
    // Stopping one short of the end keeps a digit in an all-zero run, so "000" is compared as "0".
    while (i < a.size() - 1 && a.at(i) == QLatin1Char('0'))
        ++i;
    int j = 0;
    while (j < b.size() - 1 && b.at(j) == QLatin1Char('0'))
        ++j;
    const QStringRef va = a.mid(i);
    const QStringRef vb = b.mid(j);
    if (va.size() != vb.size())
        return va.size() < vb.size() ? -1 : 1;
    for (int k = 0; k < va.size(); ++k)
        if (va.at(k) != vb.at(k))
            return va.at(k).digitValue() < vb.at(k).digitValue() ? -1 : 1;
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

// One per thread, in the default locale of its first use, kept until the
// thread ends.
QCollator& textCollator()
{
    thread_local QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace

bool Cow::isValid() const
{
    // A ranch and at least one non-blank tag are needed, either the visual tag or the electronic
    // one. The cow's own id isn't checked.
    return !RanchId.isNull() && (!dangleTag.trimmed().isEmpty() || !eid.trimmed().isEmpty());
}

QString Cow::toString() const
{
    return QStringLiteral("Cow{id=%1, ranchId=%2, vid=%3, eid=%4}").arg(idText(id), idText(RanchId), dangleTag, eid);
}

bool SessionConfig::GroupConfig::checkAge(int days) const
{
    if (!enabled)
        return false;
    switch (type) {
    case ThresholdType::LessThan:
        // Both limits are strict. A custom group also rejects ages up to 20: with maxDays 60 it
        // takes 21 to 59, where a non-custom one takes anything below 60.
        return days < maxDays && (!custom || days > 20);
    case ThresholdType::GreaterThan:
        return days > minDays;
    case ThresholdType::Range:
        // Unlike the two open-ended types, a range includes both of its limits.
        return minDays <= days && days <= maxDays;
    default:
        return false;
    }
}

bool SessionConfig::hasSameContent(const SessionConfig& other) const
{
    // Groups are compared by position, so the same groups in another order count as different
    // content.
    if (Confirmation != other.Confirmation || idMode != other.idMode || tagEntry != other.tagEntry ||
        AutoAdvance != other.AutoAdvance || NewCowAutoAcceptSec != other.NewCowAutoAcceptSec ||
        AiDate != other.AiDate || BullsOutDate != other.BullsOutDate || BullsPulledDate != other.BullsPulledDate ||
        groups.size() != other.groups.size())
        return false;
    for (int i = 0; i < groups.size(); ++i) {
        const GroupConfig& a = groups.at(i);
        const GroupConfig& b = other.groups.at(i);
        if (a.enabled != b.enabled)
            return false;
        // The settings of a group disabled on both sides are ignored, so editing one while it's
        // switched off leaves the content the same.
        if (!a.enabled)
            continue;
        if (a.custom != b.custom || a.name != b.name || a.type != b.type || a.minDays != b.minDays ||
            a.maxDays != b.maxDays)
            return false;
    }
    return true;
}

// Finds the custom group that takes in an age beyond all custom ranges, or returns -1. With ranges
// 30 to 60 and 61 to 90, 100 days goes to the second and 25 days to the first, while 45 matches by
// itself and needs no clamping. An age in a gap between two ranges isn't clamped either.
int clampCustomGroupIndex(const QVector<GroupConfig>& groups, int days)
{
    if (groups.isEmpty())
        return -1;
    int top = -1;
    int bottom = -1;
    for (int i = 0; i < groups.size(); ++i) {
        const GroupConfig& group = groups.at(i);
        if (!isEnabledCustom(group))
            continue;
        // One enabled custom group with an open-ended threshold switches clamping off for the
        // whole list.
        if (group.type != SessionConfig::ThresholdType::Range)
            return -1;
        // The strict comparison lets the earlier group win when two share the same limit; the same
        // goes for the lower end.
        if (top < 0 || group.maxDays > groups.at(top).maxDays)
            top = i;
        if (bottom < 0 || group.minDays < groups.at(bottom).minDays)
            bottom = i;
    }
    // Ages up to 20 are never pulled into the lowest group, in line with the lower bound that
    // custom groups have in checkAge.
    if (top < 0 || days <= 20)
        return -1;
    if (days > groups.at(top).maxDays)
        return top;
    if (days < groups.at(bottom).minDays)
        return bottom;
    return -1;
}

bool isAgeOutsideGroup(const GroupConfig& group, int days, float delta)
{
    if (group.type != SessionConfig::ThresholdType::Range)
        return false;
    const double d = delta > 0.f ? double(delta) : 0.0;
    // The age counts as outside only if its whole tolerance band misses the range. For a range of
    // 30 to 60, 63 days with a delta of 3 reaches 60 and is still inside; with a delta of 2 it
    // stops at 61 and is outside.
    return double(days) - d > double(group.maxDays) || double(days) + d < double(group.minDays);
}

QVector<int> findMatchedGroupIndexes(const QVector<GroupConfig>& groups, int days)
{
    const int clamp = clampCustomGroupIndex(groups, days);
    QVector<int> matched;
    // An age can match several overlapping groups. Indexes come out in ascending order and refer
    // to the full list, disabled groups included.
    for (int i = 0; i < groups.size(); ++i)
        if (groups.at(i).checkAge(days) || i == clamp)
            matched.append(i);
    return matched;
}

int computeBreedingWindowMaxDays(const SessionConfig& config, const QDate& date)
{
    // The AI date takes precedence; the date the bulls went out is used only when there is no
    // valid AI date.
    const QDate start = config.AiDate.isValid() ? config.AiDate : config.BullsOutDate;
    if (!start.isValid() || !date.isValid())
        return -1;
    return int(start.daysTo(date));
}

int computeBreedingWindowMinDays(const SessionConfig& config, const QDate& date)
{
    if (!config.BullsPulledDate.isValid() || !date.isValid())
        return -1;
    return int(config.BullsPulledDate.daysTo(date));
}

Throughput computeThroughput(const QVector<ScanResult>& results)
{
    // Scans lacking either timestamp are left out altogether. Two scans running from 0 to 30 s and
    // from 60 to 90 s give an average of 30 s per cow, but a session of 90 s and so 1.33 cows per
    // minute, because the session includes the idle time between cows.
    Throughput throughput;
    QDateTime earliest;
    QDateTime latest;
    int count = 0;
    qint64 sum = 0;
    for (const ScanResult& result : results) {
        if (!result.StartedAt.isValid() || !result.CommittedAt.isValid())
            continue;
        ++count;
        if (!earliest.isValid() || result.StartedAt < earliest)
            earliest = result.StartedAt;
        if (!latest.isValid() || latest < result.CommittedAt)
            latest = result.CommittedAt;
        const qint64 chute = secondsBetween(result.StartedAt, result.CommittedAt);
        // A commit earlier than its start adds no time, yet the scan still counts in the average's
        // divisor.
        if (chute >= 0)
            sum += chute;
    }
    if (count == 0)
        return throughput;
    throughput.scanCount = count;
    throughput.avgSecondsPerCow = double(sum) / double(count);
    throughput.sessionSecs = secondsBetween(earliest, latest);
    // Guards the division. When the session has no positive length, the count and the average are
    // still filled in, but the rate isn't computed and valid isn't set here.
    if (throughput.sessionSecs > 0) {
        throughput.valid = true;
        throughput.cowsPerMinute = double(count) * 60.0 / double(throughput.sessionSecs);
    }
    return throughput;
}

QString formatDuration(qint64 seconds)
{
    if (seconds <= 59)
        return QStringLiteral("%1 s").arg(seconds);
    // Minutes are the largest unit, so 3661 seconds reads "61 min 1 s".
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

QString formatAge(int days)
{
    if (days == 0)
        return QCoreApplication::translate("BeefWorkflowTypes", "open");
    return QCoreApplication::translate("BeefWorkflowTypes", "%1 days").arg(days);
}

QString formatThresholdRange(const GroupConfig& group, const QString& separator)
{
    switch (group.type) {
    case SessionConfig::ThresholdType::LessThan:
        return QStringLiteral("< %1 days").arg(group.maxDays);
    case SessionConfig::ThresholdType::GreaterThan:
        return QStringLiteral("> %1 days").arg(group.minDays);
    case SessionConfig::ThresholdType::Range:
        // The upper limit is printed first: a range of 30 to 60 with "-" as separator gives "60-30
        // days".
        return QStringLiteral("%1%2%3 days").arg(group.maxDays).arg(separator).arg(group.minDays);
    default:
        return QString();
    }
}

QString getGroupDisplayName(const GroupConfig& group, int index)
{
    if (!group.name.isEmpty())
        return group.name;
    // The index is zero-based, so an unnamed group at index 2 is shown as "Group 3".
    return QStringLiteral("Group %1").arg(index + 1);
}

int compareVidTags(const QString& a, const QString& b)
{
    // Empty tags sort after all others.
    if (a.isEmpty() != b.isEmpty())
        return b.isEmpty() ? -1 : 1;
    // Digit runs compare by value here rather than through the collator's
    // numeric mode, which the collator of the "C" locale (a service's usual
    // one) ignores; the other pieces go through the collator, without case.
    const QVector<TagPiece> left = splitTag(a);
    // Pieces are compared in pairs until one differs: "A2" comes before "A10" because 2 is less
    // than 10 once the "A" pieces tie. A digit run sorts before text in the same place.
    const QVector<TagPiece> right = splitTag(b);
    const int n = qMin(left.size(), right.size());
    for (int i = 0; i < n; ++i) {
        const TagPiece& x = left.at(i);
        const TagPiece& y = right.at(i);
        int order = 0;
        if (x.digits && y.digits)
            order = compareDigits(x.text, y.text);
        else if (x.digits != y.digits)
            order = x.digits ? -1 : 1;
        else
            order = textCollator().compare(x.text, y.text);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    // With all shared pieces equal, the tag that runs out first comes first, so "12" precedes
    // "12A".
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return 0;
}

QVector<ScanDisplayRow> buildScanDisplayRows(const QVector<ScanResult>& results, const QVector<Cow>& cows,
                                             const QVector<GroupConfig>& groups)
{
    QHash<QUuid, const Cow*> byId;
    byId.reserve(cows.size());
    // The map points into the caller's vector, which must stay unchanged while the rows are built.
    // If an id occurs twice, the later cow is used.
    for (const Cow& cow : cows)
        byId.insert(cow.id, &cow);
    // The texts of an age and of a chute time are made once for each value
    // and shared by the rows that have it: a herd's thousands of rows have
    // a few hundred ages and chute times.
    struct AgeTexts {
        QString days;
        QString groups;
    };
    QHash<QPair<int, float>, AgeTexts> ages;
    QHash<qint64, QString> durations;
    const QString pregnant = QStringLiteral("pregnant");
    QVector<ScanDisplayRow> rows;
    rows.reserve(results.size());
    for (const ScanResult& result : results) {
        ScanDisplayRow row;
        row.seqNo = result.SeqNo;
        if (result.SeqNo > 0)
            row.seqText = QString::number(result.SeqNo);
        const auto cow = byId.constFind(result.Cow);
        // A scan whose cow isn't in the list still gets its row, with the tags left unset.
        if (cow != byId.constEnd()) {
            row.vid = (*cow)->dangleTag;
            row.eid = (*cow)->eid;
        }
        row.pregState = result.PregState == QLatin1String("bred") ? pregnant : result.PregState;
        row.daysPreg = result.DaysPreg;
        // Zero and negative deltas become the same key, so they share one cached text and show no
        // tolerance.
        const float delta = result.AgeDelta > 0.f ? result.AgeDelta : 0.f;
        auto age = ages.find(qMakePair(result.DaysPreg, delta));
        if (age == ages.end()) {
            AgeTexts texts;
            texts.days = QString::number(result.DaysPreg);
            if (delta > 0.f)
                texts.days += QStringLiteral(" %1 %2").arg(QChar(0x00B1)).arg(double(delta), 0, 'f', 0);
            QStringList pieces;
            for (int index : findMatchedGroupIndexes(groups, result.DaysPreg)) {
                const GroupConfig& group = groups.at(index);
                // Only custom groups are named in the row, although matching also returns the
                // others. For a custom range of 30 to 60 named "Early", the sole custom group, 64
                // days with a delta of 3 is clamped to it and shown as "Early, out"; with a delta
                // of 5 it reads "Early".
                if (!isEnabledCustom(group))
                    continue;
                const QString name = getGroupDisplayName(group, index);
                pieces << (isAgeOutsideGroup(group, result.DaysPreg, delta) ? QStringLiteral("%1, out").arg(name)
                                                                            : name);
            }
            texts.groups = pieces.join(QStringLiteral(", "));
            age = ages.insert(qMakePair(result.DaysPreg, delta), texts);
        }
        row.daysText = age->days;
        row.groupsText = age->groups;
        if (result.StartedAt.isValid() && result.CommittedAt.isValid()) {
            // A negative time is shown as "0 s". When a timestamp is missing, this block is
            // skipped and the duration fields keep their defaults.
            row.durationSecs = qMax<qint64>(0, secondsBetween(result.StartedAt, result.CommittedAt));
            auto duration = durations.find(row.durationSecs);
            if (duration == durations.end())
                duration = durations.insert(row.durationSecs, formatDuration(row.durationSecs));
            row.durationText = *duration;
        }
        row.customData = result.CustomData;
        row.mediaFiles = result.MediaFiles;
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace BeefWorkflowTypes
