/*
 * Drives the file-download window and its placement, sound and layout helpers through Qt Test.
 * Most slots build a fresh TestApp, so settings, the window flow, the clock and the dialog stub
 * start empty each time. A window is either constructed directly or loaded through the window
 * flow, which deletes it when it closes; flow-loaded windows are tracked with QPointer and settled
 * with deferred deletes, so a closed window is seen as gone. Settings are written before a window
 * is built, because loading reads them, and read back after a close, because closing writes them.
 * The dialog stub takes queued answers for the close question and keeps the questions it was
 * asked.
 */
#include "TestApp.h"
#include "download/WindowPlacement.h"
#include "download/fFileDownload.h"
#include "platform/AppPaths.h"
#include "platform/Sound.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSoundEffect>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace SettingsKeys;

namespace {
// Exact text of the question shown when closing with unfinished downloads. closeQuestion compares
// the recorded question against it, so any change to the window's wording must be matched here.
const QString CloseQuestion = QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？");

// A loaded download window as the window flow makes it: deleted when it closes.
QPointer<fFileDownload> loadWindow() {
    // The flow builds the window through the factory from registerWindows, so this needs that
    // registration first. The QPointer becomes null once the window deletes itself after a close,
    // which tells a real close from a refused one.
    return qobject_cast<fFileDownload*>(app().flow().load(WindowNames::FileDownload));
}

void registerWindows(TestApp& t) {
    // A factory rather than one instance, so each load after a close builds a new window that
    // reads the saved settings again; placementRoundTrip depends on this.
    t.values->flow().registerWindow(WindowNames::FileDownload, [] { return new fFileDownload; });
}

// Closes the window and lets a deferred delete happen.
bool closeAndSettle(QWidget* w) {
    // close() returns false when the window refuses, for example when the close question is
    // answered No.
    const bool closed = w->close();
    // Runs pending deleteLater calls now, so a QPointer to a window that accepted the close is
    // already null when this returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closed;
}

QString currentResolution() {
    // The primary screen's pixel size in width*height form, e.g. 1920*1080, the same form the
    // window stores under Resolution after a normal close.
    const QSize s = QGuiApplication::primaryScreen()->geometry().size();
    return QStringLiteral("%1*%2").arg(s.width()).arg(s.height());
}
} // namespace

class TestDownloadWindow : public QObject {
    Q_OBJECT
private slots:
    // The constructor alone must create every named control, timer and menu; no flow and no show
    // are involved.
    void everyControlIsThere() {
        TestApp t;
        fFileDownload w;
        const QStringList names = {"ListView3", "Label4",  "Label1",     "Label7",   "Command26",
                                   "Label2",    "Combo1",  "Label5",     "Combo2",   "Label8",
                                   "Option1",   "Option2", "Option3",    "Command4", "Command31",
                                   "Check4",    "Check5",  "Check6",     "Check3",   "Combo4",
                                   "Combo3",    "Shape1",  "StatusBar1", "Picture3"};
        // QVERIFY2 reports the missing name, so a failure says which control is absent.
        for (const QString& name : names)
            QVERIFY2(w.findChild<QWidget*>(name), qPrintable(name));
        for (const char* name : {"Timer_Down", "Timer1", "Timer2"})
            QVERIFY2(w.findChild<QTimer*>(QLatin1String(name)), name);
        // Timer_Down and Timer1 tick every second; Timer2 ticks every minute.
        QCOMPARE(w.Timer_Down->interval(), 1000);
        QCOMPARE(w.Timer1->interval(), 1000);
        QCOMPARE(w.Timer2->interval(), 60000);
        QCOMPARE(w.objectName(), QStringLiteral("fFileDownload"));
        QCOMPARE(w.windowTitle(), QStringLiteral("文件下载-Varnelle"));
        QCOMPARE(w.Label5->text(), QStringLiteral("两个文件下载间隔：        秒"));
        QCOMPARE(w.ListView3->toolTip(), QStringLiteral("双击鼠标：下载当前项或者打开文件"));
        QCOMPARE(w.ListView3->model(), w.list());
        // Column widths are held in twips at 15 per pixel: 10583 / 15 = 705.53 rounds to 706, and
        // 2540 / 15 = 169.33 rounds to 169.
        QCOMPARE(w.ListView3->columnWidth(0), 706); // 10583 twips
        QCOMPARE(w.ListView3->columnWidth(6), 169); // 2540 twips

        // Menus are all present.
        const QStringList menus = {"menu下载",     "menu窗口", "menu工具",     "menu帮助",
                                   "menu重新下载", "menu清除", "menu删除文件", "menu导出名称"};
        for (const QString& name : menus)
            QVERIFY2(w.findChild<QMenu*>(name), qPrintable(name));
        // menu下载全部 is an action, not a submenu, so it is looked up as a QAction.
        QCOMPARE(w.findChild<QAction*>("menu下载全部")->text(), QStringLiteral("开始下载"));
        QCOMPARE(w.menu下载->title(), QStringLiteral("列表操作(&D)"));
        QVERIFY(w.menu自动定位到下载项->isCheckable());
        QVERIFY(!w.menu自动定位到下载项->isChecked());
        QVERIFY(w.menu清空IE浏览器缓存->isEnabled());
    }

    void loadStartsControlsAsDesigned() {
        TestApp t;
        // Advancing the clock first makes the current time nonzero. LastFinishTime then matching
        // it within 5 shows the value was read from the clock at construction and not left at
        // zero.
        app().clock().advance(1234);
        const double before = app().clock().now();
        fFileDownload w;
        QVERIFY(qAbs(w.LastFinishTime - before) < 5);
        QCOMPARE(w.list()->count(), 0);
        for (QCheckBox* c : {w.Check4, w.Check5, w.Check6, w.Check3})
            QVERIFY(!c->isChecked());
        QCOMPARE(w.Combo4->currentIndex(), 0);
        QCOMPARE(w.Combo4->currentText(), QStringLiteral("出错项"));
        QCOMPARE(w.Combo3->currentText(), QStringLiteral("下载到网页文件(htm/html/asp)文件"));
        // Combo2 offers the choices 0 through 600, which is 601 items, and starts on 0.
        QCOMPARE(w.Combo2->count(), 601);
        QCOMPARE(w.Combo2->itemText(600), QStringLiteral("600"));
        QCOMPARE(w.Combo2->currentText(), QStringLiteral("0"));
        // After construction only Timer1, the housekeeping tick, runs; Timer_Down and Timer2 wait
        // to be started.
        QVERIFY(w.Timer1->isActive());
        QVERIFY(!w.Timer_Down->isActive());
        QVERIFY(!w.Timer2->isActive());
        QVERIFY(!w.Shape1->isVisibleTo(&w));
        QCOMPARE(w.CountWorkers(), 1);
        QVERIFY(!w.Busy);
        QCOMPARE(w.WorkerRow.size(), std::size_t(12));
    }

    // Each row gives raw settings, where an empty value means the key is not written, and what the
    // window should show. Combo1 shows the stored thread count plus one: 5 gives 6, 0 gives 1, and
    // a missing or non-numeric value gives 3. Mode 1 sets Combo1 to 1 and disables it whatever the
    // thread count. The duplicate policy picks a radio button: 跳过 gives Option1 even with spaces
    // around it, 覆盖 gives Option2, and anything else or nothing gives Option3.
    void loadReadsSettings_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("threads");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("combo1");
        QTest::addColumn<bool>("combo1Enabled");
        QTest::addColumn<QString>("option");
        QTest::newRow("first start") << ""
                                     << ""
                                     << ""
                                     << "3" << true << "Option3";
        QTest::newRow("thread 5 selects 6") << "2"
                                            << "5"
                                            << "跳过"
                                            << "6" << true << "Option1";
        QTest::newRow("thread 0") << "2"
                                  << "0"
                                  << "覆盖"
                                  << "1" << true << "Option2";
        QTest::newRow("mode 1 ignores threads") << "1"
                                                << "4"
                                                << " 跳过 "
                                                << "1" << false << "Option1";
        QTest::newRow("unknown policy renames") << "2"
                                                << "3"
                                                << "删除"
                                                << "4" << true << "Option3";
        QTest::newRow("garbage thread") << "2"
                                        << "x"
                                        << "重命名"
                                        << "3" << true << "Option3";
    }
    void loadReadsSettings() {
        QFETCH(QString, mode);
        QFETCH(QString, threads);
        QFETCH(QString, policy);
        QFETCH(QString, combo1);
        QFETCH(bool, combo1Enabled);
        QFETCH(QString, option);
        TestApp t;
        if (!mode.isEmpty())
            t.settings().write(SectionSettings, DownloadMode, mode);
        if (!threads.isEmpty())
            t.settings().write(SectionDownload, Threads, threads);
        if (!policy.isEmpty())
            t.settings().write(SectionPatent, SettingsKeys::DuplicatePolicy, policy);
        // These proxy and size settings are the same in every row. They check that loading copies
        // them into app(), trims the address and parses the size as a decimal.
        t.settings().write(SectionSettings, ProxyEnabled, QStringLiteral("1"));
        t.settings().write(SectionSettings, ProxyAddress, QStringLiteral(" 10.1.2.3 "));
        t.settings().write(SectionSettings, ProxyPort, QStringLiteral("8080"));
        t.settings().write(SectionSettings, MaxFileSize, QStringLiteral("2.5"));

        fFileDownload w;
        // An unset mode defaults to 2. The window publishes the mode both on app() and in Label7.
        const int expectedMode = mode.isEmpty() ? 2 : mode.toInt();
        QCOMPARE(app().DownloadMode, expectedMode);
        QCOMPARE(w.Label7->text(), QStringLiteral("下载方式：%1").arg(expectedMode));
        QCOMPARE(w.Combo1->currentText(), combo1);
        QCOMPARE(w.Combo1->isEnabled(), combo1Enabled);
        QVERIFY(w.findChild<QRadioButton*>(option)->isChecked());
        QCOMPARE(app().ProxyEnabled, 1);
        QCOMPARE(app().ProxyAddress, QStringLiteral("10.1.2.3"));
        QCOMPARE(app().ProxyPort, QStringLiteral("8080"));
        QCOMPARE(app().MaxFileSizeMB, 2.5);
    }

    // A window that is already built follows mode changes from app().setDownloadMode and from the
    // Command26 toggle.
    void followsModeFromOptionsAndSwitch() {
        TestApp t;
        t.settings().write(SectionDownload, Threads, QStringLiteral("4"));
        fFileDownload w;
        // A stored thread count of 4 shows as 5, the same plus-one mapping that loadReadsSettings
        // checks.
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("5"));
        app().setDownloadMode(1); // what the options dialog does
        QCOMPARE(w.Label7->text(), QStringLiteral("下载方式：1"));
        QVERIFY(!w.Combo1->isEnabled());
        // Going back to mode 2 enables Combo1 again but does not bring back the 5. The switch to
        // mode 1 moved its selection to the first item, which shows as 1.
        app().setDownloadMode(2);
        QCOMPARE(w.Label7->text(), QStringLiteral("下载方式：2"));
        QVERIFY(w.Combo1->isEnabled());
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("1"));

        // Index 3 would show 4. Clicking Command26 in mode 2 switches to mode 1 and resets Combo1
        // to 1, and the next click back to mode 2 keeps that 1.
        w.Combo1->setCurrentIndex(3);
        QTest::mouseClick(w.Command26, Qt::LeftButton);
        QCOMPARE(app().DownloadMode, 1);
        QCOMPARE(w.Label7->text(), QStringLiteral("下载方式：1"));
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("1"));
        QVERIFY(!w.Combo1->isEnabled());
        QTest::mouseClick(w.Command26, Qt::LeftButton);
        QCOMPARE(app().DownloadMode, 2);
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("1"));
        QVERIFY(w.Combo1->isEnabled());
    }

    // These are plain conversions at 15 twips per pixel, rounded to the nearest whole pixel: 28800
    // / 15 = 1920 and 16200 / 15 = 1080; 4000 / 15 = 266.67 gives 267; 22 / 15 = 1.47 gives 1.
    void twipsAndResolutionText() {
        QCOMPARE(ScreenResolutionText(28800, 16200), QStringLiteral("1920*1080"));
        QCOMPARE(ScreenResolutionText(20490, 11515), QStringLiteral("1366*768")); // 1366, 767.67
        QCOMPARE(Twips::fromPixels(100), 1500);
        QCOMPARE(Twips::toPixels(4000), 267);
        QCOMPARE(Twips::toPixels(22), 1);
        // For a 1000 x 600 area with a 50-pixel panel, both the panel and the list start at x 1
        // and are 1000 - 20 = 980 wide. The list starts just below the panel at y 51 and stops 9
        // pixels above the bottom, so its height is 600 - 51 - 9 = 540.
        const DownloadWindowLayout l = LayoutDownloadWindow(1000, 600, 50);
        QCOMPARE(l.panel, QRect(1, 1, 980, 50));
        QCOMPARE(l.list, QRect(1, 51, 980, 600 - 51 - 9));
    }

    // These rows cover when stored geometry is ignored and how it is limited. The window opens
    // maximised, and its geometry is not checked, in three cases: no Resolution key, a stored 0*0
    // (written by a maximised close), or a resolution that differs from the current screen. With a
    // matching resolution, missing values default to top 100, left 100, width 15000 and height
    // 10000 twips. Negative positions become 0, width is raised to at least 4000 and height to at
    // least 3000. Unparseable text falls back to the default, but 1e3 ends at the 3000 minimum,
    // not the 10000 default.
    void readPlacement_data() {
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QStringList>("stored"); // top, left, width, height ("-" = missing)
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QList<int>>("expected"); // top, left, width, height
        const QStringList none = {"-", "-", "-", "-"};
        QTest::newRow("first start") << "-" << none << true << QList<int>{};
        QTest::newRow("closed maximised")
            << "0*0" << QStringList{"300", "300", "9000", "6000"} << true << QList<int>{};
        QTest::newRow("other screen")
            << "800*600" << QStringList{"300", "300", "9000", "6000"} << true << QList<int>{};
        QTest::newRow("defaults") << "=" << none << false << QList<int>{100, 100, 15000, 10000};
        QTest::newRow("stored") << "=" << QStringList{"450", "1500", "9000", "6000"} << false
                                << QList<int>{450, 1500, 9000, 6000};
        QTest::newRow("limits") << "=" << QStringList{"-50", "-1", "100", "2999"} << false
                                << QList<int>{0, 0, 4000, 3000};
        QTest::newRow("garbage") << "=" << QStringList{"up", "", "wide", "1e3"} << false
                                 << QList<int>{100, 100, 15000, 3000};
    }
    void readPlacement() {
        QFETCH(QString, resolution);
        QFETCH(QStringList, stored);
        QFETCH(bool, maximised);
        QFETCH(QList<int>, expected);
        TestApp t;
        const QString here = QStringLiteral("1920*1080");
        // A '-' leaves Resolution unwritten, and '=' writes the same resolution that is passed in
        // as the current one.
        if (resolution != QLatin1String("-"))
            t.settings().write(SectionFileDownload, Resolution,
                               resolution == QLatin1String("=") ? here : resolution);
        const QStringList keys = {Top, Left, Width, Height};
        for (int i = 0; i < 4; ++i) {
            if (stored.at(i) != QLatin1String("-"))
                t.settings().write(SectionFileDownload, keys.at(i), stored.at(i));
        }
        // The current resolution is passed in, so the result does not depend on the real screen of
        // the machine running the test.
        const WindowPlacement p = ReadWindowPlacement(t.settings(), SectionFileDownload, here);
        QCOMPARE(p.maximised, maximised);
        if (!maximised)
            QCOMPARE((QList<int>{p.top, p.left, p.width, p.height}), expected);
    }

    // Placement is saved when the window closes and read when it loads next, in twips both ways.
    void placementRoundTrip() {
        TestApp t;
        registerWindows(t);
        QPointer<fFileDownload> w = loadWindow();
        QVERIFY(w);
        // No settings exist yet, so the first load opens maximised, like the first-start row of
        // readPlacement.
        QVERIFY(w->windowState() & Qt::WindowMaximized); // first start
        w->setWindowState(Qt::WindowNoState);
        // A place within the test screen (800 x 600): one past its edges
        // would be moved back within it.
        w->move(40, 30);
        w->resize(700, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(closeAndSettle(w));
        QVERIFY(!w);
        SettingsStore& s = t.settings();
        // The 000 default would show only if nothing were written. The saved value must equal the
        // real screen size for the next load to use the geometry instead of maximising.
        QCOMPARE(s.read(SectionFileDownload, Resolution, QStringLiteral("000")),
                 currentResolution());
        // Saved at 15 twips per pixel: top 30 becomes 450, left 40 becomes 600, width 700 becomes
        // 10500 and height 500 becomes 7500.
        QCOMPARE(s.read(SectionFileDownload, Top, 0), QStringLiteral("450"));
        QCOMPARE(s.read(SectionFileDownload, Left, 0), QStringLiteral("600"));
        QCOMPARE(s.read(SectionFileDownload, Width, 0), QStringLiteral("10500"));
        QCOMPARE(s.read(SectionFileDownload, Height, 0), QStringLiteral("7500"));

        // The factory builds a new window, which reads back the values just written.
        w = loadWindow();
        QVERIFY(!(w->windowState() & Qt::WindowMaximized));
        QCOMPARE(w->pos(), QPoint(40, 30));
        QCOMPARE(w->size(), QSize(700, 500));

        // Closed maximised: only the resolution is written, as "0*0", and it opens maximised again.
        w->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(closeAndSettle(w));
        QCOMPARE(s.read(SectionFileDownload, Resolution, QStringLiteral("000")),
                 QStringLiteral("0*0"));
        QCOMPARE(s.read(SectionFileDownload, Width, 0), QStringLiteral("10500"));
        w = loadWindow();
        QVERIFY(w->windowState() & Qt::WindowMaximized);
        // Deleted here because this last window is never closed.
        delete w;
    }

    void closeQuestion_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No keeps the window") << false;
        QTest::newRow("Yes closes it") << true;
    }
    // One Downloading row makes the close ask first, and the queued answer decides the outcome.
    // Option2 and mode 1 are set before closing so the test can see what the close saves either
    // way.
    void closeQuestion() {
        QFETCH(bool, answer);
        TestApp t;
        registerWindows(t);
        QPointer<fFileDownload> w = loadWindow();
        w->show();
        w->list()->AddDownloadItem(QStringLiteral("http://a/1.pdf"), QStringLiteral("a"),
                                   QStringLiteral("pdf"), QStringLiteral("/tmp/"), QString());
        w->list()->AddDownloadItem(QStringLiteral("http://a/2.pdf"), QStringLiteral("b"),
                                   QStringLiteral("pdf"), QStringLiteral("/tmp/"), QString());
        w->list()->setState(1, ItemState::Downloading);
        w->Option2->setChecked(true);
        app().setDownloadMode(1);
        // Index 0 is what a completed close writes under Threads; the Yes branch checks it as "0".
        w->Combo1->setCurrentIndex(0);
        t.dialogs->questionAnswers.push_back(answer);

        // close() returns the answer: No refuses the close, and Yes lets the window close and
        // delete itself.
        QCOMPARE(closeAndSettle(w), answer);
        QCOMPARE(t.dialogs->questions, QStringList{CloseQuestion});
        // Policy and mode are saved whatever the answer.
        QCOMPARE(t.settings().read(SectionPatent, SettingsKeys::DuplicatePolicy, QString()),
                 QStringLiteral("覆盖"));
        QCOMPARE(t.settings().read(SectionSettings, DownloadMode, QString()), QStringLiteral("1"));
        QCOMPARE(app().DuplicatePolicy, QStringLiteral("覆盖"));
        if (!answer) {
            QVERIFY(w);
            QVERIFY(w->isVisible());
            // The window still counts as loaded when asked for by the all-lowercase name.
            QVERIFY(app().flow().IsFormLoaded(QStringLiteral("ffiledownload")));
            QVERIFY(w->Timer1->isActive());
            QCOMPARE(w->list()->item(1).state, ItemState::Downloading);
            // The worker count is kept as it changed (the mode switch put it
            // back to one), not only by the close.
            QCOMPARE(t.settings().read(SectionDownload, Threads, QStringLiteral("none")),
                     QString::number(w->Combo1->currentIndex()));
            // A refused close leaves the window alive, so the test deletes it.
            delete w;
        } else {
            QVERIFY(!w);
            QVERIFY(!app().flow().IsFormLoaded(WindowNames::FileDownload));
            QCOMPARE(t.settings().read(SectionDownload, Threads, QString()), QStringLiteral("0"));
        }
    }

    void closeQuestionReasons_data() {
        QTest::addColumn<QString>("reason");
        QTest::newRow("waiting row") << "waiting";
        QTest::newRow("scheduler on") << "scheduler";
        QTest::newRow("worker loaded") << "worker";
    }
    // Any one of three conditions makes a close ask first: a Waiting row, a running Timer_Down, or
    // a non-null worker slot in Downloader1. A Finished row alone does not.
    void closeQuestionReasons() {
        QFETCH(QString, reason);
        TestApp t;
        fFileDownload w;
        w.list()->AddDownloadItem(QStringLiteral("http://a/1.pdf"), QStringLiteral("a"), QString(),
                                  QString(), QString());
        w.list()->setState(0, ItemState::Finished);
        QVERIFY(!w.closeNeedsQuestion());
        QObject worker;
        if (reason == QLatin1String("waiting"))
            w.list()->setState(0, ItemState::Waiting);
        else if (reason == QLatin1String("scheduler"))
            w.Timer_Down->start();
        else
            w.Downloader1[3] = &worker;
        QVERIFY(w.closeNeedsQuestion());
        // downloadRunning is true for the scheduler and for a loaded worker, but it need not be
        // true for a row that is only waiting.
        QVERIFY(w.downloadRunning() || reason == QLatin1String("waiting"));
        // worker lives on the stack and is destroyed before w, so the slot is cleared to keep w
        // from holding a dangling pointer when w is destroyed.
        w.Downloader1[3] = nullptr;
    }

    // Finished and Failed rows, with no timer or worker running, leave nothing unfinished, so the
    // window closes and deletes itself without asking.
    void finishedAndStoppedClosesWithoutQuestion() {
        TestApp t;
        registerWindows(t);
        QPointer<fFileDownload> w = loadWindow();
        w->show();
        const QList<ItemState> states = {ItemState::Finished, ItemState::Failed,
                                         ItemState::Finished};
        for (int i = 0; i < states.size(); ++i) {
            w->list()->AddDownloadItem(QStringLiteral("http://a/%1").arg(i), QStringLiteral("n"),
                                       QStringLiteral("pdf"), QString(), QString());
            w->list()->setState(i, states.at(i));
        }
        QVERIFY(closeAndSettle(w));
        QVERIFY(!w);
        QVERIFY(t.dialogs->questions.isEmpty());
    }

    void startupWindowAfterClose_data() {
        QTest::addColumn<bool>("searchLoaded");
        QTest::newRow("search window closed") << false;
        QTest::newRow("search window open") << true;
    }
    // While the download window is open the cover stays hidden. Closing it shows the cover only
    // when no widget named as the web-search window is open.
    void startupWindowAfterClose() {
        QFETCH(bool, searchLoaded);
        TestApp t;
        registerWindows(t);
        // The test never shows cover, so its visibility after the close can only come from the
        // download window's close.
        QWidget cover;
        cover.setObjectName(WindowNames::Cover);
        std::unique_ptr<QWidget> search;
        if (searchLoaded) {
            search = std::make_unique<QWidget>();
            search->setObjectName(WindowNames::WebSearch);
            search->show();
        }
        QPointer<fFileDownload> w = loadWindow();
        w->show();
        QVERIFY(!cover.isVisible());
        QVERIFY(closeAndSettle(w));
        QCOMPARE(cover.isVisible(), !searchLoaded);
    }

    void handOffLoadsWithoutShowing() {
        TestApp t;
        registerWindows(t);
        QVERIFY(!app().flow().IsFormLoaded(WindowNames::FileDownload));
        // downloadList gives out the list as a sink and loads the window hidden, so items can be
        // added without showing it.
        DownloadListSink* sink = app().flow().downloadList();
        QVERIFY(sink);
        sink->AddDownloadItem(QStringLiteral("http://a/1.pdf"), QStringLiteral("a"),
                              QStringLiteral("pdf"), QStringLiteral("/tmp/"),
                              QStringLiteral("http://a/page"));
        // The same URL a second time is ignored: the count stays at one, and the first name and
        // tag are kept.
        app().flow().downloadList()->AddDownloadItem(QStringLiteral("http://a/1.pdf"),
                                                     QStringLiteral("again"), QString(), QString(),
                                                     QString());
        QPointer<fFileDownload> w =
            qobject_cast<fFileDownload*>(app().flow().find(WindowNames::FileDownload));
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->list()->count(), 1);
        QCOMPARE(w->list()->item(0).name, QStringLiteral("a"));
        // The fifth argument of AddDownloadItem is kept as the row's tag.
        QCOMPARE(w->list()->item(0).tag, QStringLiteral("http://a/page"));

        // "关闭本下载窗口" closes through the close rules: a waiting row asks first.
        t.dialogs->questionAnswers.push_back(false);
        w->menu退出本下载窗口->trigger();
        // Flushed so that a window which had accepted the close would already be gone at this
        // point.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w);
        QCOMPARE(t.dialogs->questions.size(), 1);
        // With its only row Failed, the list holds nothing unfinished, so the second trigger
        // closes without asking again.
        w->list()->setState(0, ItemState::Failed);
        w->menu退出本下载窗口->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
        QCOMPARE(t.dialogs->questions.size(), 1);
    }

    // StopDownload ends all running work. It unchecks Check4 and Check3 but leaves Check5, stops
    // Timer_Down, clears Busy and sets CountWorkers back to one. Downloading rows become Failed,
    // while Waiting and Finished rows keep their state and their cells.
    void stopCommandFailsRunningRows() {
        TestApp t;
        fFileDownload w;
        for (int i = 0; i < 4; ++i)
            w.list()->AddDownloadItem(QStringLiteral("http://a/%1").arg(i), QStringLiteral("n"),
                                      QString(), QString(), QString());
        w.list()->setState(1, ItemState::Downloading);
        w.list()->setState(2, ItemState::Downloading);
        w.list()->setState(3, ItemState::Finished);
        w.list()->setSize(1, QStringLiteral("1000"));
        // The worker is on the heap because stopping releases it with a deferred delete; the
        // QPointer below shows it is gone once deferred deletes run.
        auto* worker = new QObject;
        w.Downloader1[1] = worker;
        w.Check4->setChecked(true);
        w.Check3->setChecked(true);
        w.Check5->setChecked(true);
        w.Timer_Down->start();
        w.Busy = true;
        w.StopDownload();
        QVERIFY(!w.Check4->isChecked());
        QVERIFY(!w.Check3->isChecked());
        QVERIFY(w.Check5->isChecked());
        QVERIFY(!w.Timer_Down->isActive());
        QVERIFY(!w.Busy);
        QCOMPARE(w.CountWorkers(), 1);
        const QList<ItemState> expected = {ItemState::Waiting, ItemState::Failed, ItemState::Failed,
                                           ItemState::Finished};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w.list()->item(i).state, expected.at(i));
        QCOMPARE(w.list()->item(1).size, QStringLiteral("1000")); // cells stay as they were
        QPointer<QObject> gone(worker);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);
    }

    // Panel 4 stays empty until the first HousekeepingTick, which writes the totals for all,
    // downloading, waiting, finished and failed rows.
    void housekeepingTickShowsTotals() {
        TestApp t;
        fFileDownload w;
        QCOMPARE(w.panelText(4), QString());
        w.HousekeepingTick();
        QCOMPARE(w.panelText(4), QStringLiteral("总数:0 正在下载:0 等待:0 已完成:0 失败:0"));

        w.AddDownloadItem(QStringLiteral("http://a/1"), QStringLiteral("a"), QString(), QString(),
                          QString());
        w.AddDownloadItem(QStringLiteral("http://a/2"), QStringLiteral("b"), QString(), QString(),
                          QString());
        // This URL matches the first row, so it is not added: the total is 2, with row 0 waiting
        // and row 1 failed.
        w.AddDownloadItem(QStringLiteral("http://a/1"), QStringLiteral("dup"), QString(), QString(),
                          QString());
        w.list()->setState(1, ItemState::Failed);
        // Ticks show Shape1 while Timer_Down runs, and the first tick after Timer_Down stops hides
        // it.
        w.Timer_Down->start();
        // Timer1 ticks by itself every second.
        QTRY_COMPARE_WITH_TIMEOUT(w.panelText(4),
                                  QStringLiteral("总数:2 正在下载:0 等待:1 已完成:0 失败:1"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(w.Shape1->isVisibleTo(&w), 3000);
        w.Timer_Down->stop();
        w.HousekeepingTick();
        QVERIFY(!w.Shape1->isVisibleTo(&w));

        // Panel 2 is backed by a label named StatusBar1Panel2 inside StatusBar1. Panels 0 and 5
        // read back empty.
        w.setPanelText(2, QStringLiteral("完成下载:a"));
        QCOMPARE(w.panelText(2), QStringLiteral("完成下载:a"));
        QCOMPARE(w.StatusBar1->findChild<QLabel*>(QStringLiteral("StatusBar1Panel2"))->text(),
                 QStringLiteral("完成下载:a"));
        QCOMPARE(w.panelText(0), QString());
        QCOMPARE(w.panelText(5), QString());
    }

    // Label1 shows the row count followed by 条 and updates on each add. Activating the window
    // writes it again, which clearing it first makes visible.
    void activationShowsRowCount() {
        TestApp t;
        fFileDownload w;
        w.setWindowState(Qt::WindowNoState);
        w.resize(800, 500);
        for (int i = 0; i < 12; ++i)
            w.AddDownloadItem(QStringLiteral("http://a/%1").arg(i), QStringLiteral("n"), QString(),
                              QString(), QString());
        // The count follows the rows at once; activation shows it again.
        QCOMPARE(w.Label1->text(), QStringLiteral("12条"));
        w.Label1->clear();
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_COMPARE(w.Label1->text(), QStringLiteral("12条"));
    }

    // After a resize, Picture3 sits at (1, 1), and the panel and list are 20 pixels narrower than
    // the frame. The list starts right below the panel and ends 9 pixels above the bottom of the
    // central widget, the same rules LayoutDownloadWindow applies.
    void resizePlacesPanelAndList() {
        TestApp t;
        fFileDownload w;
        w.setWindowState(Qt::WindowNoState);
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.Picture3->geometry().topLeft(), QPoint(1, 1));
        const int width = w.frameGeometry().width() - 20;
        QCOMPARE(w.Picture3->width(), width);
        QCOMPARE(w.ListView3->width(), width);
        QCOMPARE(w.ListView3->y(), w.Picture3->geometry().bottom() + 1);
        QCOMPARE(w.ListView3->geometry().bottom() + 1, w.centralWidget()->height() - 9);
        w.resize(1100, 700);
        // QTRY is used because the layout follows the resize event, which comes after the resize
        // call.
        QTRY_COMPARE(w.ListView3->width(), w.frameGeometry().width() - 20);
    }

    void promptSounds() {
        TestApp t;
        // Written into the folder when missing, distinct per id, never overwritten.
        SoundPlayer player(t.tempPath());
        QStringList contents;
        for (int id : {101, 102, 103}) {
            // For the ids 101 to 103, ensureSoundFile writes a RIFF file named <id>.wav into the
            // player's folder.
            QVERIFY(player.ensureSoundFile(id));
            QFile f(player.soundPath(id));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY(bytes.startsWith("RIFF"));
            QCOMPARE(player.soundPath(id), t.tempPath() + QStringLiteral("/%1.wav").arg(id));
            // Base64 turns the bytes into strings so that removeDuplicates can count equal
            // contents; removing 0 means the three files all differ.
            contents << QString::fromLatin1(bytes.toBase64());
        }
        QCOMPARE(contents.removeDuplicates(), 0);
        {
            QFile own(player.soundPath(102));
            QVERIFY(own.open(QIODevice::WriteOnly));
            own.write("user's own sound");
        }
        // An existing file is left as it is and still counts as success.
        QVERIFY(player.ensureSoundFile(102));
        QFile again(player.soundPath(102));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("user's own sound"));
        // An id with no sound gives false and writes nothing that playing could use.
        QVERIFY(!player.ensureSoundFile(104));
        player.PlaySound(104); // unknown id: nothing

        // The window's sounds live in the program folder; playing without an
        // audio device fails silently.
        fFileDownload w;
        w.PlaySound(101);
        w.PlaySound(101);
        // The window's player writes into the program folder the first time a sound is played.
        QVERIFY(QFile::exists(AppPaths::programFolder() + QStringLiteral("/101.wav")));
        // Played again, the same sound restarts rather than piling up; its
        // load settles (ready, or failed without a device) with no crash.
        const QList<QSoundEffect*> effects = w.findChildren<QSoundEffect*>();
        // Playing the same id twice uses one QSoundEffect child and does not add another.
        QCOMPARE(effects.size(), 1);
        QTRY_VERIFY(effects.first()->status() == QSoundEffect::Ready ||
                    effects.first()->status() == QSoundEffect::Error);
    }
};

// Creates the application object that widget tests need and runs each private slot in order, once
// per data row where there is a _data slot.
QTEST_MAIN(TestDownloadWindow)
#include "tst_downloadwindow.moc"
