// A cut transfer is continued only with the rest of the very file it holds,
// in both transfer modes: servers that ignore If-Range and changed the file,
// answer a whole request with a part, put a wait or a check in front of the
// rest, or give validators that cannot vouch for bytes. Every row ends with
// the server's current file byte for byte, or not finished with nothing under
// the final name; a kept part survives every answer that is not the file.

#include "ContentCoding.h"
#include "RawServer.h"
#include "SchedulerFixture.h"
#include "TestApp.h"
#include "TestFiles.h"
#include "download/DownloadListModel.h"
#include "download/ListCommands.h"
#include "download/Resume.h"
#include "download/Scheduler.h"
#include "platform/PartFile.h"
#include "platform/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr qsizetype Total = 300000;
constexpr qsizetype Cut = Total / 3;
const QByteArray Modified = "Tue, 01 Dec 2026 10:00:00 GMT";
const QByteArray ModifiedAgain = "Tue, 01 Dec 2026 10:30:00 GMT";
const QByteArray HourLater = "Tue, 01 Dec 2026 11:00:00 GMT";

// Two versions of one file, of the same length, that differ all through.
QByteArray version(char mark) {
    return PdfOfSize(Total, mark);
}

// An answer that announces `announced` bytes (the body's own length when -1).
QByteArray answer(const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body,
                  qsizetype announced = -1) {
    return statusLine + "\r\nConnection: close\r\n" + headers +
           "Content-Length: " + QByteArray::number(announced < 0 ? body.size() : announced) +
           "\r\n\r\n" + body;
}

QByteArray contentRange(qsizetype first, qsizetype last, qsizetype total) {
    return "Content-Range: bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) +
           "/" + QByteArray::number(total) + "\r\n";
}

QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    const QByteArray key = "\r\n" + name + ": ";
    const qsizetype at = head.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + key.size();
    return head.mid(from, head.indexOf("\r\n", from) - from);
}

} // namespace

class TestResume : public SchedulerFixture {
    Q_OBJECT
private:
    std::unique_ptr<RawServer> raw;

    bool settled() const {
        return row(0).state == ItemState::Finished || row(0).state == ItemState::Failed ||
               (row(0).state == ItemState::Waiting &&
                (s->sitePauseRemaining() > 0 || s->waitingForRobotCheck()));
    }
    // Starts the run and waits until row 0 has ended or the site holds it.
    void runUntilSettled() {
        s->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !s->inetExecuting() && s->CountWorkers() == 1, 20000);
    }

private slots:
    void init() {
        cleanup();
        raw = std::make_unique<RawServer>();
        setUpRun();
        s->options.workerCount = 1;
    }
    void cleanup() {
        if (raw)
            raw->release();
        tearDownRun();
        raw.reset();
    }

    // The first request of each row is answered whole and cut after a third;
    // what the server does next is the row's kind. `asks` is what each later
    // request must carry: "range" (Range from the cut, If-Range with what the
    // first answer gave) or "whole" (neither). `outcome`: the file the row
    // ends with ("v1" as first sent, "v2" as changed), "failed" (not
    // finished, nothing under the final name, no part) or "htm" (the error
    // page answered to a whole request beside the planned name, no part).
    void servers_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QStringList>("asks");
        QTest::addColumn<QString>("outcome");
        const QStringList wholeAgain{"range", "whole"};
        const QStringList rangeTwice{"range", "range"};
        const struct {
            const char* kind;
            bool kept;
            QStringList asks;
            const char* outcome;
        } kinds[] = {
            // the rest of the same file, vouched for by a date
            {"date", true, {"range"}, "v1"},
            // ignores If-Range: the rest of the changed file, with its new validator
            {"changed tag", true, wholeAgain, "v2"},
            {"changed date", true, wholeAgain, "v2"},
            // ... and then answers the whole request with a part of it
            {"changed, then partial", true, wholeAgain, "failed"},
            // the part does not fit the file any more
            {"416", true, wholeAgain, "v1"},
            // ... and the whole request gets a web page, kept as usual
            {"416, then error page", true, wholeAgain, "htm"},
            // a wait or a check in front of the rest; the next attempt asks again
            {"503 without Retry-After", true, rangeTwice, "v1"},
            {"robot check", true, rangeTwice, "v1"},
            // an ordinary failure fails the row and leaves the part and the
            // planned name for the row's next attempt, put back by hand, or
            // by the automatic re-download
            {"500", true, rangeTwice, "v1"},
            {"error page", true, rangeTwice, "v1"},
            {"500 page", true, rangeTwice, "v1"},
            {"big error page", true, {"range+"}, "v1"},
            {"long error page without length", true, {"range+"}, "v1"},
            // ... until the row goes: its part goes with it
            {"error page, then cleared", true, wholeAgain, "v1"},
            // no answer at all (asked again by the network layer and the worker)
            {"no answer", true, {"range+"}, "v1"},
            // validators that cannot vouch for bytes: nothing is kept to resume
            {"weak tag with date", false, {"whole"}, "v1"},
            {"date equal to Date", false, {"whole"}, "v1"},
            {"date without Date", false, {"whole"}, "v1"},
        };
        for (int mode : {1, 2})
            for (const auto& k : kinds)
                QTest::addRow("mode %d, %s", mode, k.kind)
                    << mode << k.kind << k.kept << k.asks << k.outcome;
    }
    void servers() {
        QFETCH(int, mode);
        QFETCH(QString, kind);
        QFETCH(bool, kept);
        QFETCH(QStringList, asks);
        QFETCH(QString, outcome);
        app().DownloadMode = mode;
        const QByteArray v1 = version('1');
        const QByteArray v2 = version('2');
        const QByteArray pdf = "Content-Type: application/pdf\r\nAccept-Ranges: bytes\r\n";
        QByteArray firstValidators = "ETag: \"v1\"\r\n";
        if (kind == "date" || kind == "changed date")
            firstValidators = "Last-Modified: " + Modified + "\r\nDate: " + HourLater + "\r\n";
        else if (kind == "weak tag with date")
            firstValidators =
                "ETag: W/\"v1\"\r\nLast-Modified: " + Modified + "\r\nDate: " + HourLater + "\r\n";
        else if (kind == "date equal to Date")
            firstValidators = "Last-Modified: " + Modified + "\r\nDate: " + Modified + "\r\n";
        else if (kind == "date without Date")
            firstValidators = "Last-Modified: " + Modified + "\r\n";
        const QByteArray validator =
            kind == "date" || kind == "changed date" ? Modified : QByteArray("\"v1\"");

        const QByteArray path = "/file";
        bool cutting = true; // the first attempt
        int ranged = 0;
        bool refusing = true; // "no answer", pages: while the second attempt runs
        // Pages the transfer stops reading: the server's close under them may
        // make the network layer ask once more by itself, the same way.
        const bool cutUnderAnswer =
            kind == "big error page" || kind == "long error page without length";
        QList<QByteArray> asked; // the heads of the requests after the first attempt
        raw->addResponder(path, [&](const QByteArray& head) {
            using End = RawServer::End;
            if (!cutting)
                asked << head;
            else
                return RawServer::Reply{
                    answer("HTTP/1.1 200 OK", pdf + firstValidators, v1.left(Cut), Total),
                    End::Hold};
            const QByteArray range = headerValue(head, "Range");
            const qsizetype from =
                range.isEmpty() ? -1 : range.mid(6).split('-').value(0).toLongLong();
            const auto rest = [&](const QByteArray& body, const QByteArray& validators) {
                return RawServer::Reply{answer(
                    "HTTP/1.1 206 Partial Content",
                    pdf + validators + contentRange(from, Total - 1, Total), body.mid(from))};
            };
            const auto whole = [&](const QByteArray& body, const QByteArray& validators) {
                return RawServer::Reply{answer("HTTP/1.1 200 OK", pdf + validators, body)};
            };
            const QByteArray tag1 = "ETag: \"v1\"\r\n";
            const QByteArray tag2 = "ETag: \"v2\"\r\n";
            if (from >= 0)
                ++ranged;
            if (kind == "date")
                return rest(v1, "Last-Modified: " + Modified + "\r\nDate: " + HourLater + "\r\n");
            if (kind == "changed tag")
                return from >= 0 ? rest(v2, tag2) : whole(v2, tag2);
            if (kind == "changed date") {
                const QByteArray dates =
                    "Last-Modified: " + ModifiedAgain + "\r\nDate: " + HourLater + "\r\n";
                return from >= 0 ? rest(v2, dates) : whole(v2, dates);
            }
            if (kind == "changed, then partial") {
                if (from >= 0)
                    return rest(v2, tag2);
                return RawServer::Reply{answer("HTTP/1.1 206 Partial Content",
                                               pdf + tag2 + contentRange(0, Total / 2 - 1, Total),
                                               v2.left(Total / 2))};
            }
            const QByteArray notHere = "<html><head><title>Not here</title></head>"
                                       "<body><p>No such article.</p></body></html>";
            if (kind == "416, then error page" && from < 0)
                return RawServer::Reply{
                    answer("HTTP/1.1 404 Not Found", "Content-Type: text/html\r\n", notHere)};
            if (kind == "416" || kind == "416, then error page")
                return from >= 0 ? RawServer::Reply{answer("HTTP/1.1 416 Range Not Satisfiable",
                                                           "Content-Range: bytes */" +
                                                               QByteArray::number(Cut / 2) + "\r\n",
                                                           "")}
                                 : whole(v1, tag1);
            if (from >= 0 && kind == "no answer" && refusing)
                return RawServer::Reply{QByteArray(), End::Reset};
            if (from >= 0 && (ranged == 1 || (cutUnderAnswer && refusing))) {
                if (kind == "503 without Retry-After")
                    return RawServer::Reply{answer("HTTP/1.1 503 Service Unavailable",
                                                   "Content-Type: text/plain\r\n", "busy")};
                if (kind == "robot check")
                    return RawServer::Reply{
                        answer("HTTP/1.1 403 Forbidden", "Content-Type: text/html\r\n",
                               "<html><body><form action=\"/verify\" method=\"post\">"
                               "<input type=\"checkbox\" name=\"human\"><button>Verify</button>"
                               "</form></body></html>")};
                if (kind == "500")
                    return RawServer::Reply{answer("HTTP/1.1 500 Internal Server Error",
                                                   "Content-Type: text/plain\r\n", "broken")};
                if (kind == "error page" || kind == "error page, then cleared")
                    return RawServer::Reply{
                        answer("HTTP/1.1 404 Not Found", "Content-Type: text/html\r\n", notHere)};
                if (kind == "500 page")
                    return RawServer::Reply{answer("HTTP/1.1 500 Internal Server Error",
                                                   "Content-Type: text/html; charset=utf-8\r\n",
                                                   "<!DOCTYPE html><html><body><h1>500</h1>"
                                                   "<p>Something went wrong.</p></body></html>")};
                // Announced past the size limit: no file too big, for it is
                // no file at all (the connection ends long before).
                if (kind == "big error page")
                    return RawServer::Reply{answer("HTTP/1.1 404 Not Found",
                                                   "Content-Type: text/html\r\n", notHere,
                                                   11 * 1024 * 1024)};
                // ... or growing past it without a length (the limit is
                // lowered for this row).
                if (kind == "long error page without length")
                    return RawServer::Reply{"HTTP/1.1 404 Not Found\r\nConnection: close\r\n"
                                            "Content-Type: text/html\r\n\r\n<html><body><p>" +
                                            QByteArray(700 * 1024, 'x') + "</p></body></html>"};
            }
            return from >= 0 ? rest(v1, tag1) : whole(v1, tag1);
        });

        QVERIFY(model->AddDownloadItem(raw->url(path), "paper", "pdf", folder(), {}));
        const QString target = folder() + "paper.pdf";
        const QString part = PartFile::partPath(target);
        // The first attempt is stopped by the user once a third has arrived
        // (a connection the server cuts is asked again by the network layer
        // itself, at a moment of its own).
        When stop([&] { return row(0).received == QString::number(Cut); },
                  [&] { s->stopDownload(); });
        runUntilSettled();
        QVERIFY(stop.done());
        raw->release();
        QCOMPARE(row(0).state, ItemState::Failed);
        QTRY_VERIFY(!PartFile::isHeld(target));
        if (kept) {
            QCOMPARE(names().size(), 2); // the part and what it remembers
            QCOMPARE(readAll(part), v1.left(Cut));
            PartFile::ResumeFacts facts;
            QCOMPARE(PartFile::peekResume(target, raw->url(path), &facts), qint64(Cut));
            QCOMPARE(facts.validator, validator);
        } else {
            QCOMPARE(names(), QStringList());
        }
        const QByteArray remembered = kept ? readAll(PartFile::resumePath(part)) : QByteArray();
        for (const QByteArray& head : raw->heads(path))
            QVERIFY2(!head.contains("\r\nRange:") && !head.contains("If-Range:"), head.constData());

        cutting = false;
        if (kind == "long error page without length")
            app().MaxFileSizeMB = 0.5;
        s->redownloadFailed();
        app().clock().advance(1);
        runUntilSettled();
        const QStringList ordinaryFailures{"500",
                                           "error page",
                                           "500 page",
                                           "big error page",
                                           "long error page without length",
                                           "error page, then cleared"};
        if (kind == "503 without Retry-After" || kind == "robot check" || kind == "no answer" ||
            ordinaryFailures.contains(kind)) {
            // Not the file: the part, what it remembers and the row's planned
            // name stay exactly as they were.
            QVERIFY(kind == "no answer" || cutUnderAnswer ? ranged >= 1 : ranged == 1);
            QTRY_VERIFY(!PartFile::isHeld(target));
            QCOMPARE(readAll(part), v1.left(Cut));
            QCOMPARE(readAll(PartFile::resumePath(part)), remembered);
            QCOMPARE(names().size(), 2);
            QCOMPARE(row(0).name, QStringLiteral("paper"));
            QCOMPARE(row(0).type, QStringLiteral("pdf"));
            const bool failed = kind == "no answer" || ordinaryFailures.contains(kind);
            QCOMPARE(model->CountErrorRows(), failed ? 1 : 0);
            if (failed) {
                QCOMPARE(row(0).state, ItemState::Failed);
                if (kind != "no answer")
                    QCOMPARE(row(0).size, QStringLiteral("下载失败"));
                refusing = false;
                if (kind == "error page, then cleared") {
                    ForgetRowPart(row(0));
                    QCOMPARE(names(), QStringList());
                }
                if (kind == "500 page") {
                    s->options.autoRedownload = true;
                    s->housekeepingTick();
                    QVERIFY(s->timerDownEnabled());
                    QCOMPARE(row(0).state, ItemState::Waiting);
                    QCOMPARE(row(0).type, QStringLiteral("pdf"));
                    s->options.autoRedownload = false;
                } else {
                    s->redownloadFailed();
                }
                s->startDownload();
            } else if (kind == "robot check") {
                QVERIFY(s->waitingForRobotCheck());
                s->robotCheckPassed();
            } else {
                QCOMPARE(row(0).state, ItemState::Waiting);
                QVERIFY(s->sitePauseRemaining() > 0);
                app().clock().advance(s->sitePauseRemaining() + 1);
            }
            QTRY_VERIFY_WITH_TIMEOUT(
                row(0).state == ItemState::Finished || row(0).state == ItemState::Failed, 20000);
            QTRY_VERIFY(!s->inetExecuting() && s->CountWorkers() == 1);
        }

        const QByteArray all = asked.join("\n----\n");
        // "range+": ranged requests only, as many as were made.
        if (asks == QStringList{"range+"})
            asks = QStringList(qMax<qsizetype>(2, asked.size()), QStringLiteral("range"));
        QVERIFY2(asked.size() == asks.size(), all.constData());
        for (qsizetype k = 0; k < asks.size(); ++k) {
            const QByteArray& head = asked.at(k);
            if (asks.at(k) == "range") {
                QCOMPARE(headerValue(head, "Range"), "bytes=" + QByteArray::number(Cut) + "-");
                QCOMPARE(headerValue(head, "If-Range"), validator);
            } else {
                QVERIFY2(!head.contains("\r\nRange:") && !head.contains("If-Range:"),
                         all.constData());
            }
        }

        QTRY_VERIFY(!PartFile::isHeld(target));
        if (outcome == "failed") {
            QCOMPARE(row(0).state, ItemState::Failed);
            QCOMPARE(row(0).size, QStringLiteral("下载失败"));
            QCOMPARE(names(), QStringList());
        } else if (outcome == "htm") {
            QCOMPARE(row(0).state, ItemState::Finished);
            QCOMPARE(row(0).type, QStringLiteral("htm"));
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(readAll(folder() + "paper.htm").contains("No such article."));
            QCOMPARE(names(), QStringList{"paper.htm"});
        } else {
            QCOMPARE(row(0).state, ItemState::Finished);
            QCOMPARE(row(0).type, QStringLiteral("pdf"));
            QCOMPARE(row(0).name, QStringLiteral("paper"));
            QVERIFY(readAll(target) == (outcome == "v2" ? v2 : v1));
            QCOMPARE(row(0).received, QString::number(Total));
            QCOMPARE(row(0).percent, QStringLiteral("100%"));
            QCOMPARE(names(), QStringList{"paper.pdf"});
        }
        // A web page counts toward the auto stop as a failure does.
        QCOMPARE(model->CountErrorRows(), outcome == "failed" || outcome == "htm" ? 1 : 0);
    }

    // A part answered to a request for the whole file is no file, whatever
    // it says: the row fails with nothing kept, after one request.
    void partialAnswerToWholeRequest_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("mode one") << 1;
        QTest::newRow("mode two") << 2;
    }
    void partialAnswerToWholeRequest() {
        QFETCH(int, mode);
        app().DownloadMode = mode;
        const QByteArray v1 = version('1');
        raw->add("/half", answer("HTTP/1.1 206 Partial Content",
                                 "Content-Type: application/pdf\r\nAccept-Ranges: bytes\r\n"
                                 "ETag: \"v1\"\r\n" +
                                     contentRange(0, Total / 2 - 1, Total),
                                 v1.left(Total / 2)));
        QVERIFY(model->AddDownloadItem(raw->url("/half"), "paper", "pdf", folder(), {}));
        runUntilSettled();
        QCOMPARE(row(0).state, ItemState::Failed);
        QCOMPARE(row(0).size, QStringLiteral("下载失败"));
        QTRY_COMPARE(names(), QStringList());
        QCOMPARE(raw->requests("/half"), 1);
    }

    // Bodies in a content coding the request did not ask for (it asks for
    // "identity"). The rest of a kept part in a coding is never appended: the
    // part goes and the whole file is asked for. A whole answer in a coding is
    // decoded and kept as what it codes. Each file ends byte for byte.
    void codedAnswers_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ranged"); // a part is kept and its rest asked for
        QTest::addColumn<QString>("coding");
        QTest::addColumn<bool>("withLength");
        for (int mode : {1, 2}) {
            for (bool withLength : {false, true})
                QTest::addRow("mode %d, coded rest, %s", mode,
                              withLength ? "with length" : "without length")
                    << mode << true << "gzip" << withLength;
            for (const char* coding : {"gzip", "deflate", "br"})
                for (bool withLength : {false, true})
                    QTest::addRow("mode %d, whole in %s, %s", mode, coding,
                                  withLength ? "with length" : "without length")
                        << mode << false << coding << withLength;
        }
    }
    void codedAnswers() {
        QFETCH(int, mode);
        QFETCH(bool, ranged);
        QFETCH(QString, coding);
        QFETCH(bool, withLength);
        app().DownloadMode = mode;
        const QByteArray v1 = version('1');
        const QByteArray pdf =
            "Content-Type: application/pdf\r\nAccept-Ranges: bytes\r\nETag: \"v1\"\r\n";
        const auto coded = [&](const QByteArray& statusLine, const QByteArray& headers,
                               const QByteArray& plain) {
            const QByteArray body = EncodeContent(coding, plain);
            const QByteArray head = statusLine + "\r\nConnection: close\r\n" + pdf + headers +
                                    "Content-Encoding: " + coding.toLatin1() + "\r\n";
            return RawServer::Reply{
                withLength ? head + "Content-Length: " + QByteArray::number(body.size()) +
                                 "\r\n\r\n" + body
                           : head + "\r\n" + body};
        };
        bool cutting = ranged;
        QList<QByteArray> asked;
        raw->addResponder("/file", [&](const QByteArray& head) {
            if (cutting)
                return RawServer::Reply{answer("HTTP/1.1 200 OK", pdf, v1.left(Cut), Total),
                                        RawServer::End::Hold};
            asked << head;
            if (!headerValue(head, "Range").isEmpty())
                return coded("HTTP/1.1 206 Partial Content", contentRange(Cut, Total - 1, Total),
                             v1.mid(Cut));
            return coded("HTTP/1.1 200 OK", {}, v1);
        });
        QVERIFY(model->AddDownloadItem(raw->url("/file"), "paper", "pdf", folder(), {}));
        const QString target = folder() + "paper.pdf";
        if (ranged) {
            When stop([&] { return row(0).received == QString::number(Cut); },
                      [&] { s->stopDownload(); });
            runUntilSettled();
            QVERIFY(stop.done());
            raw->release();
            QTRY_VERIFY(!PartFile::isHeld(target));
            QCOMPARE(readAll(PartFile::partPath(target)), v1.left(Cut));
            cutting = false;
            s->redownloadFailed();
            app().clock().advance(1);
        }
        runUntilSettled();
        QTRY_VERIFY(!PartFile::isHeld(target));
        const QByteArray all = asked.join("\n----\n");
        // The rest is asked for, then the whole file once, last. Under load
        // Qt may send a request again on a new connection when the server
        // closed the one it took; the server then reads that same request
        // twice, the ranged one or the whole one.
        const QByteArray rest = "bytes=" + QByteArray::number(Cut) + "-";
        qsizetype rangedCount = 0;
        while (rangedCount < asked.size() && headerValue(asked.at(rangedCount), "Range") == rest)
            ++rangedCount;
        const qsizetype wholeCount = asked.size() - rangedCount;
        QVERIFY2(rangedCount <= 2 && wholeCount >= 1 && wholeCount <= 2, all.constData());
        QVERIFY2(ranged ? rangedCount >= 1 : rangedCount == 0, all.constData());
        for (qsizetype k = rangedCount; k < asked.size(); ++k)
            QVERIFY2(!asked.at(k).contains("\r\nRange:") && asked.at(k) == asked.last(),
                     all.constData());
        for (const QByteArray& head : asked)
            QCOMPARE(headerValue(head, "Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(row(0).state, ItemState::Finished);
        QCOMPARE(row(0).type, QStringLiteral("pdf"));
        QVERIFY(readAll(target) == v1);
        QCOMPARE(row(0).size, QString::number(Total));
        QCOMPARE(row(0).received, QString::number(Total));
        QCOMPARE(row(0).percent, QStringLiteral("100%"));
        QCOMPARE(names(), QStringList{"paper.pdf"});
    }

    // ------------------------------------------------------------ the rules

    void validators_data() {
        QTest::addColumn<QString>("etag");
        QTest::addColumn<QString>("lastModified");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QByteArray>("validator"); // empty: not resumable
        const QString lm = QString::fromLatin1(Modified);
        const QString later = QString::fromLatin1(HourLater);
        QTest::newRow("strong tag") << "\"abc\""
                                    << ""
                                    << "" << QByteArray("\"abc\"");
        QTest::newRow("strong tag beside a date")
            << " \"abc\" " << lm << later << QByteArray("\"abc\"");
        QTest::newRow("weak tag") << "W/\"abc\""
                                  << ""
                                  << "" << QByteArray();
        QTest::newRow("weak tag beside a strong date")
            << "W/\"abc\"" << lm << later << QByteArray();
        QTest::newRow("tag without quotes") << "abc" << lm << later << QByteArray();
        QTest::newRow("two tags") << "\"a\", \"b\""
                                  << ""
                                  << "" << QByteArray();
        QTest::newRow("date an hour before Date") << "" << lm << later << Modified;
        QTest::newRow("date a minute before Date")
            << "" << lm << "Tue, 01 Dec 2026 10:01:00 GMT" << Modified;
        QTest::newRow("date 59 s before Date")
            << "" << lm << "Tue, 01 Dec 2026 10:00:59 GMT" << QByteArray();
        QTest::newRow("date equal to Date") << "" << lm << lm << QByteArray();
        QTest::newRow("date after Date") << "" << later << lm << QByteArray();
        QTest::newRow("date without Date") << "" << lm << "" << QByteArray();
        QTest::newRow("Date in RFC 850 form")
            << "" << lm << "Tuesday, 01-Dec-26 11:00:00 GMT" << Modified;
        QTest::newRow("Date in asctime form") << "" << lm << "Tue Dec  1 11:00:00 2026" << Modified;
        QTest::newRow("no date at all") << ""
                                        << "" << later << QByteArray();
        QTest::newRow("date that is no date") << ""
                                              << "yesterday" << later << QByteArray();
    }
    void validators() {
        QFETCH(QString, etag);
        QFETCH(QString, lastModified);
        QFETCH(QString, date);
        QFETCH(QByteArray, validator);
        ResumeAnswer a;
        a.status = 200;
        a.contentLength = 1000;
        a.acceptRanges = QStringLiteral("bytes");
        a.etag = etag;
        a.lastModified = lastModified;
        a.date = date;
        const PartFile::ResumeFacts facts = ResumeFactsOf(QStringLiteral("http://x/f"), a);
        QCOMPARE(facts.validator, validator);
        QCOMPARE(facts.isValid(), !validator.isEmpty());
        if (!validator.isEmpty()) {
            QCOMPARE(facts.total, qint64(1000));
            QVERIFY(IsStrongValidator(validator));
        }
    }

    void weakValidatorsAreNotSent() {
        QVERIFY(IsStrongValidator("\"v1\""));
        QVERIFY(IsStrongValidator(Modified));
        QVERIFY(!IsStrongValidator("W/\"v1\""));
        QVERIFY(!IsStrongValidator("v1"));
        QVERIFY(!IsStrongValidator(""));
    }

    void answers_data() {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("remembered");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("range");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("etag");
        QTest::addColumn<QString>("lastModified");
        QTest::addColumn<int>("check");
        const QByteArray tag = "\"v1\"";
        const QString lm = QString::fromLatin1(Modified);
        const QString rest = QStringLiteral("bytes 400-999/1000");
        using C = ResumeCheck;
        QTest::newRow("the rest, same tag") << 400LL << tag << 206 << rest << 600LL << "\"v1\""
                                            << "" << int(C::Continue);
        QTest::newRow("the rest without a length")
            << 400LL << tag << 206 << rest << -1LL << "\"v1\""
            << "" << int(C::Continue);
        QTest::newRow("the rest, same date")
            << 400LL << Modified << 206 << rest << 600LL << "" << lm << int(C::Continue);
        QTest::newRow("the rest, another tag") << 400LL << tag << 206 << rest << 600LL << "\"v2\""
                                               << "" << int(C::Mismatch);
        QTest::newRow("the rest, no tag")
            << 400LL << tag << 206 << rest << 600LL << "" << lm << int(C::Mismatch);
        QTest::newRow("the rest, weak form of the tag")
            << 400LL << tag << 206 << rest << 600LL << "W/\"v1\""
            << "" << int(C::Mismatch);
        QTest::newRow("the rest, another date")
            << 400LL << Modified << 206 << rest << 600LL << "" << QString::fromLatin1(ModifiedAgain)
            << int(C::Mismatch);
        QTest::newRow("another start")
            << 400LL << tag << 206 << "bytes 0-999/1000" << 1000LL << "\"v1\""
            << "" << int(C::Mismatch);
        QTest::newRow("another total")
            << 400LL << tag << 206 << "bytes 400-1999/2000" << 1600LL << "\"v1\""
            << "" << int(C::Mismatch);
        QTest::newRow("short of the end")
            << 400LL << tag << 206 << "bytes 400-799/1000" << 400LL << "\"v1\""
            << "" << int(C::Mismatch);
        QTest::newRow("length disagrees") << 400LL << tag << 206 << rest << 500LL << "\"v1\""
                                          << "" << int(C::Mismatch);
        QTest::newRow("no Content-Range") << 400LL << tag << 206 << "" << 600LL << "\"v1\""
                                          << "" << int(C::Mismatch);
        QTest::newRow("whole answer") << 400LL << tag << 200 << "" << 1000LL << "\"v2\""
                                      << "" << int(C::Restart);
        QTest::newRow("another success") << 400LL << tag << 204 << "" << 0LL << ""
                                         << "" << int(C::Mismatch);
        QTest::newRow("416") << 400LL << tag << 416 << "bytes */300" << 0LL << ""
                             << "" << int(C::Mismatch);
        QTest::newRow("429") << 400LL << tag << 429 << "" << 9LL << ""
                             << "" << int(C::NotTheFile);
        QTest::newRow("503") << 400LL << tag << 503 << "" << 9LL << ""
                             << "" << int(C::NotTheFile);
        QTest::newRow("403") << 400LL << tag << 403 << "" << 9LL << ""
                             << "" << int(C::NotTheFile);
        QTest::newRow("404") << 400LL << tag << 404 << "" << 9LL << ""
                             << "" << int(C::NotTheFile);
        QTest::newRow("the rest in a coding") << 400LL << tag << 206 << rest << -1LL << "\"v1\""
                                              << "" << int(C::Mismatch);
        QTest::newRow("whole request, whole answer")
            << 0LL << QByteArray() << 200 << "" << 1000LL << "\"v1\""
            << "" << int(C::Continue);
        QTest::newRow("whole request, error page") << 0LL << QByteArray() << 404 << "" << 10LL << ""
                                                   << "" << int(C::Continue);
        QTest::newRow("whole request, partial answer")
            << 0LL << QByteArray() << 206 << "bytes 0-499/1000" << 500LL << "\"v1\""
            << "" << int(C::Refused);
        QTest::newRow("whole request, partial answer of everything")
            << 0LL << QByteArray() << 206 << "bytes 0-999/1000" << 1000LL << "\"v1\""
            << "" << int(C::Refused);
    }
    void answers() {
        QFETCH(qint64, offset);
        QFETCH(QByteArray, remembered);
        QFETCH(int, status);
        QFETCH(QString, range);
        QFETCH(qint64, length);
        QFETCH(QString, etag);
        QFETCH(QString, lastModified);
        QFETCH(int, check);
        PartFile::ResumeFacts facts;
        facts.address = QStringLiteral("http://x/f");
        facts.validator = remembered;
        facts.total = 1000;
        ResumeAnswer a;
        a.status = status;
        if (QByteArray(QTest::currentDataTag()).contains("coding"))
            a.contentEncoding = QStringLiteral("gzip");
        a.contentRange = range;
        a.contentLength = length;
        a.etag = etag;
        a.lastModified = lastModified;
        QCOMPARE(int(CheckResumeAnswer(offset, facts, a)), check);
    }
};

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
