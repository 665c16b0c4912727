#include "WriterContent.h"

#include "platform/DirectSink.h"
#include "platform/PartFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include <cstring>

#include <sys/mount.h>

// Part files (PartFile) and the copy tool's temporary files (FileBatch) share
// their names and locks. Several processes writing the same target at once
// must never leave anything but one writer's whole file under its name.
namespace {

// Gives a piece to a part's device as a write, or filled in place as a
// transfer does; false when the device refuses it.
bool putPiece(QIODevice* device, const QByteArray& piece, bool inPlace) {
    if (!inPlace)
        return device->write(piece) == piece.size();
    auto* sink = dynamic_cast<DirectSink*>(device);
    if (!sink)
        return false;
    for (qsizetype at = 0; at < piece.size();) {
        qint64 size = 0;
        char* room = sink->room(piece.size() - at, &size);
        if (!room)
            return false;
        std::memcpy(room, piece.constData() + at, size_t(size));
        if (!sink->filled(size))
            return false;
        at += size;
    }
    return true;
}

} // namespace

class TestPartFiles : public QObject {
    Q_OBJECT

private:
    // One row of writesOnTheirOwnThread, in a scope of its own.
    void writeOnTheirOwnThread(const QString& how, int mb, const QString& target) {
        const QString address = QStringLiteral("http://127.0.0.1/paper.pdf");
        QByteArray body(mb * 1024 * 1024 + 13, Qt::Uninitialized);
        for (qsizetype k = 0; k < body.size(); ++k)
            body[k] = char((k * 131 + k / 4093) & 0xff);

        // Pieces come as writes and filled in place, in turns.
        auto writeInPieces = [](QIODevice* device, const QByteArray& bytes, qint64* most) {
            for (qsizetype at = 0; at < bytes.size(); at += 65536) {
                const QByteArray piece = bytes.mid(at, 65536);
                if (!putPiece(device, piece, (at / 65536) % 2 == 1))
                    return false;
                *most = qMax(*most, device->bytesToWrite());
            }
            return true;
        };

        PartFile part(target);
        QVERIFY(part.open());
        qint64 most = 0;
        QByteArray expected = body;
        if (how == QLatin1String("restart")) {
            QVERIFY(writeInPieces(part.device(), QByteArray((mb - 6) * 1024 * 1024, 'o'), &most));
            QVERIFY(part.restart());
            QCOMPARE(part.size(), 0);
        } else if (how == QLatin1String("resume")) {
            const qint64 first = 4 * 1024 * 1024 + 5;
            QVERIFY(part.setResumable({address, "\"v1\"", body.size()}));
            QVERIFY(writeInPieces(part.device(), body.left(first), &most));
            part.keep(); // what arrived is in the file when the part is let go
            PartFile::ResumeFacts facts;
            QCOMPARE(part.openToResume(address, &facts), first);
            body = body.mid(first);
        }
        QSignalSpy written(part.device(), &QIODevice::bytesWritten);
        QVERIFY(writeInPieces(part.device(), body, &most));
        // Bounded: the caller writes far ahead of no disk.
        QVERIFY2(most <= 2 * 1024 * 1024, qPrintable(QString::number(most)));
        QTRY_VERIFY(!written.isEmpty());
        QVERIFY(part.waitForWrites());
        QCOMPARE(part.device()->bytesToWrite(), 0);
        QFile partFile(part.path());
        QVERIFY(partFile.open(QIODevice::ReadOnly));
        QCOMPARE(partFile.readAll(), expected);
        if (how == QLatin1String("drop")) {
            part.discard();
            return;
        }
        QVERIFY(part.finishWaiting());
        QVERIFY(part.commitWaiting(target));
        QFile placed(target);
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QCOMPARE(placed.readAll(), expected);
    }

private slots:
    void writersOfOneName_data() {
        QTest::addColumn<QStringList>("modes"); // how each writer writes
        QTest::newRow("part files") << QStringList{"part", "part", "part"};
        QTest::newRow("file batches") << QStringList{"batch", "batch", "batch"};
        QTest::newRow("both") << QStringList{"part", "batch", "part", "batch"};
    }
    void writersOfOneName() {
        QFETCH(QStringList, modes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("paper.pdf");
        constexpr int Rounds = 100;
        std::vector<std::unique_ptr<QProcess>> writers;
        // A failed check leaves no writer running.
        const auto stopAll = qScopeGuard([&] {
            for (const auto& process : writers) {
                process->kill();
                process->waitForFinished();
            }
        });
        for (int w = 0; w < modes.size(); ++w) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral(PART_WRITER),
                           {modes.at(w), target, QString::number(w), QString::number(Rounds)});
            QVERIFY(process->waitForStarted());
            writers.push_back(std::move(process));
        }
        // All at once: each waits for this line before its first round.
        // (QProcess hands a process its input only while something waits on
        // that process.)
        for (const auto& process : writers) {
            process->write("go\n");
            QVERIFY(process->waitForBytesWritten());
        }
        for (const auto& process : writers) {
            QVERIFY(process->waitForFinished(300000));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
        QFile placed(target);
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QVERIFY(IsWholeWriterContent(placed.readAll()));
        // Every part went, and the resume facts with it.
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"paper.pdf"});
    }

    // The sync of a finished part runs on a thread of its own and reports
    // from the event loop; what the owner does with the part meanwhile
    // (places it, removes it, keeps it for a resume) holds once it reports.
    void syncOnItsOwnThread_data() {
        QTest::addColumn<QString>("meanwhile"); // what the owner does before the report
        QTest::newRow("placed after the report") << "nothing";
        QTest::newRow("removed during the sync") << "discard";
        QTest::newRow("kept for a resume during the sync") << "keep";
        QTest::newRow("waited for on events") << "wait";
    }
    void syncOnItsOwnThread() {
        QFETCH(QString, meanwhile);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("paper.pdf");
        const QString address = QStringLiteral("http://127.0.0.1/paper.pdf");
        const QByteArray body = QByteArray(3 * 1024 * 1024 + 7, 'x');
        PartFile part(target);
        QVERIFY(part.open());
        QVERIFY(part.setResumable({address, "\"tag\"", body.size() * 2}));
        QCOMPARE(part.device()->write(body), body.size());
        const QString partPath = part.path();

        std::optional<bool> synced;
        if (meanwhile == QLatin1String("wait")) {
            synced = part.finishWaiting();
        } else {
            QObject context;
            part.finishThen(&context, [&](bool ok) { synced = ok; });
            QVERIFY(!synced); // never before the event loop runs
            if (meanwhile == QLatin1String("discard"))
                part.discard();
            else if (meanwhile == QLatin1String("keep"))
                part.keep();
            QTRY_VERIFY(synced.has_value());
        }
        QVERIFY(*synced);
        // No more writes once the sync began.
        QVERIFY(!part.isOpen());

        if (meanwhile == QLatin1String("discard")) {
            QVERIFY(!QFile::exists(partPath));
            QVERIFY(!QFile::exists(target));
        } else if (meanwhile == QLatin1String("keep")) {
            // Whole on disk and free for the row's next attempt.
            PartFile::ResumeFacts facts;
            QCOMPARE(PartFile::peekResume(target, address, &facts), body.size());
            PartFile again(target);
            QCOMPARE(again.openToResume(address, &facts), body.size());
            again.discard();
        } else {
            QVERIFY(part.commitTo(target));
            QFile placed(target);
            QVERIFY(placed.open(QIODevice::ReadOnly));
            QCOMPARE(placed.readAll(), body);
            QVERIFY(!QFile::exists(partPath));
        }
    }

    // The writes go to a thread of the part's own. The caller never holds
    // more than a bounded backlog, hears when pieces are in the file, and
    // reads back exactly what it wrote, in order, including across a start
    // over and in a part continued where it stopped. A large part is also
    // synced while it streams; the descriptor that takes is closed once the
    // part is gone, even when it went in the middle of a flush.
    void writesOnTheirOwnThread_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("mb");
        QTest::newRow("written and placed") << "place" << 9;
        QTest::newRow("written and placed, synced on the way") << "place" << 70;
        QTest::newRow("started over in the middle") << "restart" << 9;
        QTest::newRow("started over after a sync on the way") << "restart" << 40;
        QTest::newRow("continued where it stopped") << "resume" << 9;
        QTest::newRow("dropped after a sync on the way") << "drop" << 40;
    }
    void writesOnTheirOwnThread() {
        QFETCH(QString, how);
        QFETCH(int, mb);
        const qsizetype descriptors = QDir("/proc/self/fd").count();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            writeOnTheirOwnThread(how, mb, dir.filePath("paper.pdf"));
            if (QTest::currentTestFailed())
                return;
        }
        QTRY_COMPARE(QDir("/proc/self/fd").count(), descriptors);
    }
    // A disk that fills up while the writer is behind: the failure shows at a
    // later write (or fill in place), at waitForWrites() or at the sync, never
    // as a whole part, and the target keeps what stood there.
    void fullDiskShowsLater_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("written") << false;
        QTest::newRow("filled in place") << true;
    }
    void fullDiskShowsLater() {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString mountPoint = dir.filePath("small");
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=512k") != 0)
            QSKIP("no small file system can be made here (needs root and tmpfs)");
        const auto unmount = qScopeGuard([&] { ::umount(mountPoint.toLocal8Bit().constData()); });
        const QString target = mountPoint + "/paper.pdf";
        QFile user(target);
        QVERIFY(user.open(QIODevice::WriteOnly));
        QCOMPARE(user.write("the user's own file"), 19);
        user.close();

        PartFile part(target);
        QVERIFY(part.open());
        bool refused = false;
        const QByteArray piece(65536, 'x');
        for (int k = 0; k < 64 && !refused; ++k)
            refused = !putPiece(part.device(), piece, inPlace);
        if (refused)
            QVERIFY(!part.device()->errorString().isEmpty());
        QVERIFY(!part.waitForWrites());
        QObject context;
        std::optional<bool> synced;
        part.finishThen(&context, [&](bool ok) { synced = ok; });
        QTRY_VERIFY(synced.has_value());
        QVERIFY(!*synced);
        part.discard();
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the user's own file"));
        QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), QStringList{"paper.pdf"});
    }

    // The folder's sync after the rename runs off the calling thread; the
    // name is in place when it reports, and a rename that fails reports so.
    void placedWithTheFolderSyncedAfter() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("paper.pdf");
        PartFile part(target);
        QVERIFY(part.open());
        QCOMPARE(part.device()->write("%PDF-1.4 whole"), 14);
        QVERIFY(part.finishWaiting());
        QObject context;
        std::optional<bool> placed;
        part.commitThen(target, &context, [&](bool ok) { placed = ok; });
        QTRY_VERIFY(placed.has_value());
        QVERIFY(*placed);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 whole"));

        // A folder stands at the name: the rename fails, the part goes with
        // its owner, and the folder stays.
        const QString folderTarget = dir.filePath("taken.pdf");
        QVERIFY(QDir().mkpath(folderTarget + "/inside"));
        PartFile second(folderTarget);
        QVERIFY(second.open());
        QCOMPARE(second.device()->write("%PDF-1.4"), 8);
        QVERIFY(second.finishWaiting());
        std::optional<bool> again;
        second.commitThen(folderTarget, &context, [&](bool ok) { again = ok; });
        QTRY_VERIFY(again.has_value());
        QVERIFY(!*again);
        QVERIFY(QFileInfo(folderTarget).isDir());
    }
};

QTEST_GUILESS_MAIN(TestPartFiles)
#include "tst_partfiles.moc"
