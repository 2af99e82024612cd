#include "admindialogs/WelcomeTutorialDialog.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "input/Notices.h"
#include "models/BaseModel.h"
#include "update/UpdateServices.h"
#include "widgets/KeypadButtons.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

WelcomeTutorialDialog::WelcomeTutorialDialog(QWidget* parent)
    : BaseDialog(QStringLiteral("Welcome"), BaseDialog::FullScreen, parent, false)
{
    setObjectName(QStringLiteral("WelcomeTutorialDialog"));
    setTitleVisible(false);
    m_view = new HelpTextBrowser(this);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->appendStyleRules(QStringLiteral("body { font-size: 22px; }h2 { font-size: 34px; }"));
    m_view->setSearchPaths({Quellmar::resourcePath(QStringLiteral("/help/images"))});
    if (!loadWelcomePage()) {
        makeErrorDialog(true, QStringLiteral("Failed to load the welcome page"));
        delete m_view;
        m_view = nullptr;
        return;
    }
    m_skip = new BasePushButton(QStringLiteral("Skip"), this);
    m_start = new BasePushButton(QStringLiteral("Start Tutorial"), this);
    auto* layout = new QVBoxLayout;
    layout->addWidget(m_view, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* column = new QVBoxLayout;
    column->addWidget(m_skip);
    column->addWidget(m_start);
    row->addLayout(column);
    layout->addLayout(row);
    addToContentLayout(layout);
    connect(m_start, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_skip, &QPushButton::clicked, this, &QDialog::reject);
}

WelcomeTutorialDialog::~WelcomeTutorialDialog() = default;

bool WelcomeTutorialDialog::loadWelcomePage()
{
    const QString pagePath = QLatin1String(Quellmar::c_ResourcesDir) + QStringLiteral("/help/welcome.htm");
    QFile page(Quellmar::rootPath(pagePath));
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOGE << "Welcome page unreadable: " << pagePath;
        return false;
    }
    QString html = QString::fromUtf8(page.readAll());
    BaseModel* model = UpdateServices::Instance()->model();
    if (!model) {
        LOGE << "Model is null; cannot resolve the welcome device image";
        return false;
    }
    const QString picture = model->getResourceDirName() + QStringLiteral("/UnitPicture.png");
    const QString picturePath = QLatin1String(Quellmar::c_ResourcesDir) + QStringLiteral("/help/images/") + picture;
    if (!QFile::exists(Quellmar::rootPath(picturePath))) {
        LOGE << "Welcome device image not found: " << picturePath;
        return false;
    }
    html.replace(QStringLiteral("{{MODEL_IMAGE}}"), picture, Qt::CaseSensitive);
    m_view->setPageHtml(html);
    return true;
}

void WelcomeTutorialDialog::showEvent(QShowEvent* event)
{
    BaseDialog::showEvent(event);
    LOGI << "Tutorial page shown";
    if (!m_start)
        return;
    m_start->setFocus(Qt::TabFocusReason);
    // The welcome page closes just before this one opens and the window
    // activation it causes can arrive after the show; take the focus again
    // once that has settled so that Return starts the tutorial.
    QTimer::singleShot(0, this, [this] {
        activateWindow();
        if (m_start)
            m_start->setFocus(Qt::TabFocusReason);
    });
}
