// The plain records the beef pregnancy-check workflow passes between its
// store, its session and commit logic, its overlay and its dialogs and
// reports, with the free functions they all apply to them: age-group
// matching, the breeding window, chute-time throughput and the display
// texts. Fields that have a column in "beef.sqlite" bear the column's name
// in its case ("Vistid" included); the others are lower camel case.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>
#include <limits>

// The key artwork of the overlay's and the set-up dialog's hints, handed in
// by the shell, which owns the pictures.
struct BeefKeyIcons {
    std::function<QIcon(QSize)> triangle;
    std::function<QIcon(QSize)> select;
    std::function<QIcon(QSize)> up;
    std::function<QIcon(QSize)> down;
    std::function<QIcon(QSize)> left;
    std::function<QIcon(QSize)> right;
};

namespace BeefWorkflowTypes {

struct Ranch {
    QUuid id;
    QString name;
};

struct Cow {
    QUuid id;
    QString dangleTag; // the visual tag (VID)
    QString eid; // the electronic ID
    QUuid RanchId;

    // A ranch and at least one tag that is not blank; the id is not looked
    // at, so a cow not stored yet is valid.
    bool isValid() const;
    QString toString() const;
};

struct Visit {
    QUuid id;
    QUuid RanchId;
    QUuid SessionConfig;
    QDateTime Date;

    bool isValid() const { return !id.isNull(); }
};

struct ScanResult {
    QUuid id;
    QUuid Vistid;
    QUuid Cow;
    QString PregState;
    int DaysPreg = 0;
    float AgeDelta = 0.f;
    QString AgeConfidence;
    QString CustomData;
    int SeqNo = 0;
    QDateTime StartedAt;
    QDateTime CommittedAt;
    QString MediaFiles;
};

// What an insert-or-replace of a scan result overwrote.
struct ReplacedScan {
    bool replaced = false;
    int DaysPreg = 0;
    QString MediaFiles;
};

struct Counter {
    QString name;
    int count = 0;
};

class SessionConfig {
    Q_GADGET

public:
    enum class ThresholdType { LessThan = 0, GreaterThan = 1, Range = 2, Unknown = 3 };
    Q_ENUM(ThresholdType)
    enum class ConfirmationRequest { None = 0, All = 1, Open = 2 };
    Q_ENUM(ConfirmationRequest)
    enum class IdMode { None = 0, VID = 1, EID = 2, Both = 3 };
    Q_ENUM(IdMode)
    enum class TagEntry { Osk = 0, Usb = 1 };
    Q_ENUM(TagEntry)

    struct GroupConfig {
        bool enabled = false;
        bool custom = false;
        QString name;
        ThresholdType type = ThresholdType::LessThan;
        int minDays = 0;
        int maxDays = 0;

        bool checkAge(int days) const;
    };

    QUuid id;
    QString Description;
    ConfirmationRequest Confirmation = ConfirmationRequest::None;
    // The columns IdMode and TagEntry: the fields cannot share their enum's
    // name, so they are lower camel case.
    IdMode idMode = IdMode::Both;
    TagEntry tagEntry = TagEntry::Osk;
    bool AutoAdvance = false;
    QVector<GroupConfig> groups;
    int NewCowAutoAcceptSec = 0;
    QDate AiDate;
    QDate BullsOutDate;
    QDate BullsPulledDate;
    QUuid OverrideId;

    bool isValid() const { return !id.isNull(); }
    // Whether the two would behave alike (ids, description and override
    // are not compared; a disabled group only by its flag).
    bool hasSameContent(const SessionConfig& other) const;
};

using GroupConfig = SessionConfig::GroupConfig;

struct ScanDisplayRow {
    int seqNo = 0;
    QString seqText;
    QString vid;
    QString eid;
    QString pregState;
    int daysPreg = 0;
    QString daysText;
    QString groupsText;
    QString durationText;
    qint64 durationSecs = std::numeric_limits<qint64>::max(); // the largest value: unknown
    QString customData;
    QString mediaFiles;
};

struct Throughput {
    int scanCount = 0;
    double cowsPerMinute = 0.0;
    double avgSecondsPerCow = 0.0;
    qint64 sessionSecs = 0;
    bool valid = false;
};

// The custom group an age beyond (or below) every custom Range group is
// counted in; -1 inside their span, for 20 days or less, or when a custom
// group is not a Range.
int clampCustomGroupIndex(const QVector<GroupConfig>& groups, int days);
bool isAgeOutsideGroup(const GroupConfig& group, int days, float delta);
QVector<int> findMatchedGroupIndexes(const QVector<GroupConfig>& groups, int days);
int computeBreedingWindowMaxDays(const SessionConfig& config, const QDate& date);
int computeBreedingWindowMinDays(const SessionConfig& config, const QDate& date);
Throughput computeThroughput(const QVector<ScanResult>& results);
QString formatDuration(qint64 seconds);
QString formatAge(int days);
QString formatThresholdRange(const GroupConfig& group, const QString& separator);
QString getGroupDisplayName(const GroupConfig& group, int index);
// Three-way: the empty tag last, digit runs by their value (9 before 10),
// letters without case, the same in every process locale.
int compareVidTags(const QString& a, const QString& b);
QVector<ScanDisplayRow> buildScanDisplayRows(const QVector<ScanResult>& results, const QVector<Cow>& cows,
                                             const QVector<GroupConfig>& groups);

} // namespace BeefWorkflowTypes
