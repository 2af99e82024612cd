// The paged help viewer the help state opens: a "Topic" list of page titles
// over a browser that shows one page at a time, with Exit, Previous and
// Next. The pages are HTML files of the device variant's own directory
// below the resources ("help/pages/lite" or "help/pages/pro"), shown in the
// order of their file names; "{{INCLUDE:name}}" splices a fragment of
// "help/pages/shared/" in. Pictures are image tags whose source may carry
// options after "#": the keypad artwork (".svg") with the keys to light,
// and photographs and screenshots (".png", ".jpg") cropped and outlined by
// the regions of "json/help_emphasis.jsonc". A page is worked out once, on
// its first display.
//
// On the Pro the controls are the soft keys (F1 Exit, F4 Previous, F5 Next)
// and the dialog fills the area between the bars; the Lite has buttons in
// the dialog and the whole screen.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QStringList>

#include <optional>

class BaseComboBox;
class BasePushButton;
class GridNavigationController;
class HelpTextBrowser;
class QAction;

class HelpDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Help Menu";
    static constexpr const char* c_EmphasisFile = "/json/help_emphasis.jsonc";

    HelpDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    HelpDialog(const QString& title, QWidget* parent);
    explicit HelpDialog(QWidget* parent);
    ~HelpDialog() override;

    static BaseDialog::DialogType getDialogTypeForModel();

    void navigateToPage(int index);
    void done(int result) override;
    void popButtonBar();
    bool canScrollPage(int key);
    void setupNavGrid();

    // Pages (the raw text until first shown, then the processed one).
    bool loadPages();
    static QString getPageTitle(const QString& html, const QString& fileName);
    QString processIncludes(const QString& html) const;

    // Pictures.
    void resolveImages(QString& html);
    QString resolveResourcePath(const QString& path) const;
    QPixmap renderSvgImage(const QString& path, const QString& options, int width, int height);
    QPixmap renderRasterImage(const QString& path, const QString& options, int width, int height) const;
    std::optional<QRect> getCropRect(const QString& imageKey, const QString& crop, const QSize& image) const;
    void drawEmphasis(QImage& image, const QString& imageKey, const QString& regions) const;

    // For the tests and the screenshots.
    BaseComboBox* topicCombo() const { return m_topicCombo; }
    HelpTextBrowser* browser() const { return m_browser; }
    BasePushButton* exitButton() const { return m_exitButton; }
    BasePushButton* prevButton() const { return m_prevButton; }
    BasePushButton* nextButton() const { return m_nextButton; }
    QAction* prevAction() const { return m_prevAction; }
    QAction* nextAction() const { return m_nextAction; }
    int pageCount() const { return m_pages.size(); }
    QString pageText(int index) const { return m_pages.value(index); }
    bool isPageProcessed(int index) const { return m_pageProcessed.value(index); }
    int imageCounter() const { return m_imageCounter; }
    bool usesButtonBar() const { return m_usesButtonBar; }
    GridNavigationController* navController() const { return m_navController; }

protected:
    // Freeze on the main window's bar, whose soft keys are the dialog's own
    // (a button the trackpad's pointer rests on takes the focus there),
    // leaves the help as it does from the page.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The focus given to the dialog goes on to its first control, marked.
    void focusInEvent(QFocusEvent* event) override;

private:
    BaseButtonBar* mainWindowBar() const;
    QWidget* firstFocus() const;

    GridNavigationController* m_navController = nullptr;
    BasePushButton* m_nextButton = nullptr;
    BasePushButton* m_prevButton = nullptr;
    BasePushButton* m_exitButton = nullptr;
    QAction* m_prevAction = nullptr;
    QAction* m_nextAction = nullptr;
    BaseComboBox* m_topicCombo = nullptr;
    HelpTextBrowser* m_browser = nullptr;
    QStringList m_pages;
    QList<bool> m_pageProcessed;
    QJsonObject m_emphasis;
    QHash<QString, QString> m_svgTexts;
    QHash<QString, QPixmap> m_svgBases;
    int m_imageCounter = 0;
    bool m_usesButtonBar = false;
};
