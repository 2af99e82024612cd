// The last service-test run as the maintenance image left it in the last
// bundle ("result.json" beside the tests' artifacts): the tests with their
// verdicts, the selected test's command, output, measurement cases with
// histograms and error output, its images, and the export of the run to the
// USB stick as a JSON file (the summary with the tests' JSON artifacts
// embedded) and a PDF report. The bundle is read once, at construction; the
// dialog never writes into it.
//
// Artifact names are relative to the bundle: a name that is absolute, holds
// a ".." component or resolves (through a link) outside the bundle is never
// opened.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class BaseListWidget;
class BasePushButton;
class BaseTextEdit;
class SettingKey;
class QLabel;
class QTextDocument;

class ServiceTestResultDialog : public BaseDialog {
    Q_OBJECT

public:
    // One element of the summary's "tests".
    struct TestResult {
        int index = -1;
        QString id;
        QString label;
        QString description; // from the definitions file, by id
        QString cmd;
        int exitCode = -1;
        int durationMs = 0;
        bool timedOut = false;
        QString stdout;
        QString stderr;
        QStringList artifacts;
    };
    // One channel of a measurement case of a test report.
    struct HistogramEntry {
        int index = 0;
        int value = 0;
        bool passed = false;
        bool waived = false;
    };
    // The acceptance window and the relative limits of one case.
    struct HistogramLimits {
        bool hasWindow = false;
        int windowMin = 0;
        int windowMax = 0;
        bool hasRelative = false;
        int lo = 0;
        int hi = 0;
        int centre = 0;
        double slope = 0;
    };

    static constexpr const char* c_Title = "Service Test Results";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ContentArea;

    ServiceTestResultDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    ServiceTestResultDialog(const QString& title, QWidget* parent);
    explicit ServiceTestResultDialog(QWidget* parent);

    static bool hasPassed(const TestResult& result);
    static QString getVerdictText(const TestResult& result);
    // A relative limit at channel `channel` of `count`: it follows the
    // expected value, which changes by `slope` per channel around `centre`
    // at the middle channel.
    static int getRelLimitAt(const HistogramLimits& limits, int limit, int channel, int count);
    // The current text of a registered setting, "N/A" without one.
    static QString getVersionValue(SettingKey name);
    // "service-test-run-<serial>-<stamp>" (without the serial when it is
    // empty, "N/A" or nothing but refused characters).
    static QString exportBaseName(const QString& serial, const QString& startedAt);

    // The file of an artifact inside the bundle, or null for a name that
    // would leave it.
    QString artifactFile(const QString& name) const;
    // The first artifact ending "-report.json" (as a file), or null.
    QString getReportArtifactPath(const TestResult& result) const;
    bool loadResults(QString& error);

    bool writeResultJson(const QString& path);
    bool writePdf(const QString& path);

    // The rich text of one test (screen style with imageWidth 0 and print
    // false, print style with 620 and true); histograms are registered as
    // image resources of `document`.
    QString buildTestHtml(QTextDocument* document, const TestResult& result, int testNumber, int imageWidth,
                          bool print) const;
    QString formatReport(QTextDocument* document, const QByteArray& report, int testNumber, int imageWidth,
                         bool print) const;
    static void appendHistogramHtml(QTextDocument* document, QString& html, const QString& title,
                                    const QList<HistogramEntry>& entries, const HistogramLimits& limits,
                                    const QString& name, int imageWidth, bool print);
    static QImage renderHistogram(const QString& title, const QList<HistogramEntry>& entries,
                                  const HistogramLimits& limits, bool print);

    const QList<TestResult>& results() const { return m_results; }
    QString runInfo() const { return m_runInfo; }
    BaseListWidget* testList() const { return m_testList; }
    BaseTextEdit* details() const { return m_details; }
    QLabel* imageStrip() const { return m_imageStrip; }
    BasePushButton* exportButton() const { return m_exportButton; }

public slots:
    void handleExportButtonClicked();
    void handleTestSelected(int row);
    void handleUsbStateChanged(bool attached);

private:
    QString systemInfoValue(const QString& label) const;

    QList<TestResult> m_results;
    QString m_bundleDir; // device path
    QString m_startedAt;
    QString m_maintenanceVersion;
    QString m_runInfo;
    BaseListWidget* m_testList = nullptr;
    BaseTextEdit* m_details = nullptr;
    QLabel* m_imageStrip = nullptr;
    BasePushButton* m_exportButton = nullptr;
    QPixmap m_passIcon;
    QPixmap m_failIcon;
};
