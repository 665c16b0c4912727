/*
 * Qt Test cases that drive the cover window and the window registry through a TestApp created at
 * the start of each test. They check that loading the cover copies settings into app() values,
 * runs its hooks in order and schedules one update notice, and that its buttons open the search
 * window or end the program. They also check that the download list window is created hidden on
 * demand, reused while loaded, and unloaded as soon as it closes.
 */
#include "TestApp.h"
#include "shell/fCover.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "VarnelleVersion.h"

namespace {
// A stand-in main window that accepts the hand-off and obeys the unload rule.
class StandInList : public QWidget, public DownloadListSink {
public:
    // Addresses in the order they were handed over; the size tells a reused window from a new one.
    QStringList added;
    void AddDownloadItem(const QString& address, const QString&, const QString&, const QString&,
                         const QString&) override {
        added << address;
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        // Unloads before the widget is destroyed, which lets IsFormLoaded report false right after
        // close().
        WindowFlow::markUnloaded(this);
        e->accept();
    }
};
} // namespace

class TestWindowFlow : public QObject {
    Q_OBJECT
private slots:
    void coverLoadsProgramValues() {
        TestApp t;
        t.settings().write(SettingsKeys::SectionSettings, SettingsKeys::MaxFileSize,
                           QStringLiteral("2.5"));
        t.settings().write(SettingsKeys::SectionSettings, SettingsKeys::SaveFolder,
                           QStringLiteral("/data/论文/"));
        QStringList order;
        int notices = 0;
        fCover cover;
        // The hooks are positional: the test expects the first two to run during load in this
        // order, the third to be the delayed notice and the last to run when the cover closes.
        cover.setHooks({[&] { order << QStringLiteral("bitness:") + app().OsBitness; },
                        [&] { order << QStringLiteral("emulation"); },
                        [&] { ++notices; },
                        {}});
        // Visible before load, so the later check shows that load hid it.
        QVERIFY(cover.Label5->isVisibleTo(&cover));
        cover.load();

        QCOMPARE(cover.windowTitle(), QStringLiteral("Varnelle"));
        QCOMPARE(cover.Label2->text(), QStringLiteral("版本:" VARNELLE_VERSION_TEXT));
        QVERIFY(cover.isVisible());
        QVERIFY(!cover.Label5->isVisible());
        QVERIFY(!cover.Label3->isVisible());
        // The bitness hook reads app().OsBitness when it runs; 64 is expected here.
        QCOMPARE(order, QStringList({QStringLiteral("bitness:64"), QStringLiteral("emulation")}));
        QCOMPARE(app().MaxFileSizeMB, 2.5);
        QCOMPARE(app().CurrentSaveFolder, QStringLiteral("/data/论文/"));
        // The update notice runs once, shortly after the load.
        QTRY_COMPARE(notices, 1);
        // Its timer fired once and will not again.
        QVERIFY(cover.Timer1->isSingleShot());
        QVERIFY(!cover.Timer1->isActive());
        QCOMPARE(notices, 1);
    }

    void coverOpensSearchAndHides() {
        TestApp t;
        // The factory names each window so that flow lookups can find it by name.
        t.values->flow().registerWindow(WindowNames::WebSearch, [] {
            auto* w = new StandInList;
            w->setObjectName(WindowNames::WebSearch);
            return w;
        });
        fCover cover;
        cover.load();
        QTest::mouseClick(cover.Command1, Qt::LeftButton);
        QVERIFY(!cover.isVisible());
        // Looked up in upper case; with the mixed-case spellings used elsewhere in these tests,
        // names are expected to match without regard to case.
        QWidget* search = app().flow().find(QStringLiteral("FWEBSEARCH"));
        QVERIFY(search);
        QVERIFY(search->isVisible());
        // Deleted by hand before the TestApp goes out of scope.
        delete search;
    }

    void closingCoverEndsProgramAfterEmulationStep() {
        TestApp t;
        QStringList order;
        // Records the exit in the same list as the hook, so the order of the two can be checked.
        t.values->flow().setExitHandler([&] { order << QStringLiteral("exit"); });
        fCover cover;
        cover.setHooks({{}, {}, {}, [&] { order << QStringLiteral("emulation"); }});
        cover.load();
        QTest::mouseClick(cover.Command3, Qt::LeftButton);
        QCOMPARE(order, QStringList({QStringLiteral("emulation"), QStringLiteral("exit")}));
    }

    void loadingIsNotShowingAndClosingUnloads() {
        TestApp t;
        int created = 0;
        t.values->flow().registerWindow(WindowNames::FileDownload, [&] {
            ++created;
            auto* w = new StandInList;
            w->setObjectName(WindowNames::FileDownload);
            return w;
        });
        WindowFlow& flow = app().flow();
        // Nothing is loaded until a hand-off asks for the window.
        QVERIFY(!flow.IsFormLoaded(QStringLiteral("ffiledownload")));

        // Asking for the list sink creates the window through the factory but keeps it hidden.
        DownloadListSink* sink = flow.downloadList();
        QVERIFY(sink);
        sink->AddDownloadItem(QStringLiteral("http://a/1.pdf"), {}, {}, {}, {});
        QWidget* w = flow.find(WindowNames::FileDownload);
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QVERIFY(flow.IsFormLoaded(QStringLiteral("FFileDownload")));

        // A second hand-off reuses the loaded window; showing keeps its rows.
        QCOMPARE(flow.downloadList(), sink);
        QCOMPARE(flow.show(WindowNames::FileDownload), w);
        QVERIFY(w->isVisible());
        QCOMPARE(created, 1);
        QCOMPARE(static_cast<StandInList*>(w)->added.size(), 1);

        // Closing unloads at once, even before the widget is destroyed.
        QPointer<QWidget> guard(w);
        w->close();
        QVERIFY(!flow.IsFormLoaded(WindowNames::FileDownload));
        // The widget is destroyed later, as the event loop runs, so its end is awaited.
        QTRY_VERIFY(guard.isNull());

        // Loading again starts a new, empty window.
        flow.downloadList();
        QCOMPARE(created, 2);
        QVERIFY(static_cast<StandInList*>(flow.find(WindowNames::FileDownload))->added.isEmpty());
        delete flow.find(WindowNames::FileDownload);
    }

    void unknownWindowLoadsNothing() {
        TestApp t;
        // An unregistered name loads nothing, and with no download window registered there is no
        // sink.
        QVERIFY(!app().flow().load(QStringLiteral("frmNothing")));
        QVERIFY(!app().flow().downloadList());
    }
};

QTEST_MAIN(TestWindowFlow)
#include "tst_windowflow.moc"
