// What the beef tests share: the sqlite3 program's answer for a statement
// on a file, and a small herd written through the store.
#pragma once

#include "beef/BeefWorkflowDb.h"

#include <QProcess>
#include <QString>

// What sqlite3 prints for the statements on the file, trimmed.
inline QString sqlite(const QString& file, const QString& statement)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file, statement});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString dbId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// A herd with a session configuration (the column defaults) and a visit.
struct Herd {
    BeefWorkflowTypes::Ranch ranch;
    BeefWorkflowTypes::SessionConfig config;
    BeefWorkflowTypes::Visit visit;

    bool make(BeefWorkflowDb& db, const QString& name)
    {
        ranch.name = name;
        if (!db.addRanch(ranch) || !db.addSessionConfig(config))
            return false;
        visit.RanchId = ranch.id;
        visit.SessionConfig = config.id;
        return db.addVisit(visit);
    }
    BeefWorkflowTypes::Cow cow(BeefWorkflowDb& db, const QString& vid, const QString& eid = QString()) const
    {
        BeefWorkflowTypes::Cow made;
        made.dangleTag = vid;
        made.eid = eid;
        made.RanchId = ranch.id;
        db.addCow(made);
        return made;
    }
    BeefWorkflowTypes::ScanResult result(const QUuid& cow, int days, int seq) const
    {
        BeefWorkflowTypes::ScanResult r;
        r.Vistid = visit.id;
        r.Cow = cow;
        r.DaysPreg = days;
        r.PregState = days > 0 ? QStringLiteral("pregnant") : QStringLiteral("open");
        r.SeqNo = seq;
        r.StartedAt = QDateTime::currentDateTimeUtc().addSecs(-30);
        r.CommittedAt = QDateTime::currentDateTimeUtc();
        return r;
    }
};
