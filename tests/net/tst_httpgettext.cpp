#include "FixtureServer.h"
#include "RawServer.h"
#include "TestApp.h"
#include "net/HttpGetText.h"
#include "platform/Transport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <httplib.h>
#include <memory>

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
const QRegularExpression AlphabetOnly(QStringLiteral("^[0-9a-zA-Z]*$"));
}

class TestHttpGetText : public QObject {
    Q_OBJECT
private slots:
    void randomStringLengthAndAlphabet_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::newRow("five") << 5 << 5;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -3 << 0;
    }
    void randomStringLengthAndAlphabet() {
        QFETCH(int, count);
        QFETCH(int, length);
        const QString s = RandomString(count);
        QCOMPARE(s.size(), length);
        QVERIFY(AlphabetOnly.match(s).hasMatch());
    }

    // Every character of the alphabet turns up, and draws differ.
    void randomStringCoversAlphabet() {
        QSet<QChar> seen;
        for (int i = 0; i < 200; ++i)
            for (const QChar c : RandomString(20))
                seen.insert(c);
        QCOMPARE(seen.size(), 62);
        QVERIFY(RandomString(16) != RandomString(16));
    }

    void stampHasNoSeparators() {
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
        const QString stamp = CacheBustingDateTime(when);
        for (const QChar c :
             {QLatin1Char('-'), QLatin1Char(':'), QLatin1Char('/'), QLatin1Char(' ')})
            QVERIFY2(!stamp.contains(c), qPrintable(stamp));
        QVERIFY2(stamp.contains(QStringLiteral("0504")), qPrintable(stamp));
        QVERIFY2(stamp.contains(QStringLiteral("26")), qPrintable(stamp));
    }

    void cacheBusterJoinsQuery_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no query") << "http://h/a"
                                  << "http://h/a?llll=";
        QTest::newRow("query") << "http://h/a?x=1"
                               << "http://h/a?x=1&llll=";
    }
    void cacheBusterJoinsQuery() {
        QFETCH(QString, url);
        QFETCH(QString, prefix);
        const QDateTime when(QDate(2026, 12, 9), QTime(23, 1, 2));
        const QString busted = AddCacheBuster(url, when);
        QVERIFY(busted.startsWith(prefix));
        const QString value = busted.mid(prefix.size());
        QCOMPARE(value.left(value.size() - 5), CacheBustingDateTime(when));
        QVERIFY(AlphabetOnly.match(value.right(5)).hasMatch());
    }

    // The seven fixed headers go out in their order; the caller's variables
    // get the default referer and the cache-busting parameter.
    void headersAndInOutArguments() {
        TestApp t;
        FixtureServer server;
        server.addPage(QStringLiteral("/page"), QByteArray("hello"), "text/plain");
        QString url = server.url(QStringLiteral("/page?q=1"));
        const QString asked = url;
        QString referer;
        const QString text = HttpGetText(app().transport(), url, QString(), referer, false);
        QCOMPARE(text, QStringLiteral("hello"));
        QCOMPARE(referer, QStringLiteral("http://127.0.0.1:%1").arg(server.httpPort()));
        QVERIFY2(url.startsWith(asked + QStringLiteral("&llll=")), qPrintable(url));

        const QList<FixtureRequest> log = server.requestsFor(QStringLiteral("/page"));
        QCOMPARE(log.size(), 1);
        const FixtureRequest& r = log.first();
        QCOMPARE(QString::fromLatin1(r.target), url.mid(url.indexOf(QStringLiteral("/page"))));
        const QList<QByteArray> fixed = {"referer",       "accept",     "content-type", "pragma",
                                         "cache-control", "user-agent", "connection"};
        QList<QByteArray> order;
        for (const auto& [name, value] : r.headers) {
            if (fixed.contains(name.toLower()))
                order << name.toLower();
        }
        QCOMPARE(order.size(), fixed.size());
        QCOMPARE(r.header("Referer"), referer.toUtf8());
        QCOMPARE(r.header("Accept"), QByteArray("*/*"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/xml;charset="));
        QCOMPARE(r.header("Pragma"), QByteArray("no-cache"));
        QCOMPARE(r.header("Cache-Control"), QByteArray("no-cache"));
        QCOMPARE(r.header("User-Agent"),
                 QByteArray("Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.1)"));
        QCOMPARE(r.header("Connection").toLower(), QByteArray("close"));
    }

    // The order on the wire, read from the raw request (the fixture server's
    // log keeps headers by name).
    void headerOrderOnTheWire() {
        TestApp t;
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        QByteArray request;
        QObject::connect(&raw, &QTcpServer::newConnection, [&] {
            QTcpSocket* socket = raw.nextPendingConnection();
            // Per connection: a test beside this one may try a port that was
            // just free, and land here.
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket, head] {
                *head += socket->readAll();
                if (head->contains("\r\n\r\n")) {
                    if (head->startsWith("GET /order "))
                        request = *head;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: "
                                  "close\r\n\r\nok");
                    socket->disconnectFromHost();
                }
            });
        });
        QString url = QStringLiteral("http://127.0.0.1:%1/order").arg(raw.serverPort());
        QString referer;
        QCOMPARE(HttpGetText(app().transport(), url, QStringLiteral("gbk"), referer, true),
                 QStringLiteral("ok"));
        const QList<QByteArray> fixed = {"referer",       "accept",     "content-type", "pragma",
                                         "cache-control", "user-agent", "connection"};
        QList<QByteArray> order;
        for (const QByteArray& line : request.split('\n')) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (fixed.contains(name))
                order << name;
        }
        QCOMPARE(order, fixed);
    }

    // Without the cache-buster the address goes out unchanged and a given
    // referer is kept.
    void noCacheBusterKeepsAddress() {
        TestApp t;
        FixtureServer server;
        server.addPage(QStringLiteral("/p"), QByteArray("x"), "text/plain");
        QString url = server.url(QStringLiteral("/p"));
        const QString asked = url;
        QString referer = QStringLiteral("http://example.test/list");
        HttpGetText(app().transport(), url, QStringLiteral("utf-8"), referer, true);
        QCOMPARE(url, asked);
        QCOMPARE(referer, QStringLiteral("http://example.test/list"));
        const FixtureRequest r = server.requestsFor(QStringLiteral("/p")).value(0);
        QCOMPARE(r.target, QByteArray("/p"));
        QCOMPARE(r.header("Referer"), QByteArray("http://example.test/list"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/xml;charset=utf-8"));
    }

    void bodyDecoding_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("text");
        // "中文" in code page 936 and in UTF-8.
        QTest::newRow("empty charset reads GB2312")
            << QByteArray("\xd6\xd0\xce\xc4") << 200 << QString() << QStringLiteral("中文");
        QTest::newRow("utf-8") << QByteArray("\xe4\xb8\xad\xe6\x96\x87") << 200
                               << QStringLiteral("utf-8") << QStringLiteral("中文");
        QTest::newRow("error page body returned")
            << QByteArray("<html>not found</html>") << 404 << QStringLiteral("utf-8")
            << QStringLiteral("<html>not found</html>");
        QTest::newRow("unknown charset")
            << QByteArray("abc") << 200 << QStringLiteral("no-such") << QString();
    }
    void bodyDecoding() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, charset);
        QFETCH(QString, text);
        TestApp t;
        FixtureServer server;
        server.addPage(QStringLiteral("/b"), body, "text/html", status);
        QString url = server.url(QStringLiteral("/b"));
        QString referer;
        QCOMPARE(HttpGetText(app().transport(), url, charset, referer, true), text);
    }

    // A body over the limit is no page: the text is empty, and the request
    // ends once the limit is passed (the server cannot push much more than
    // the limit and the socket buffers), whether or not a length was sent.
    void bodyLimit_data() {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        for (const char* framing : {"length", "close", "chunked"}) {
            QTest::addRow("%s, at the limit", framing)
                << QString::fromLatin1(framing) << HttpGetTextMaxBytes << true;
            QTest::addRow("%s, one byte over", framing)
                << QString::fromLatin1(framing) << HttpGetTextMaxBytes + 1 << false;
            QTest::addRow("%s, four times over", framing)
                << QString::fromLatin1(framing) << 4 * HttpGetTextMaxBytes << false;
        }
    }
    void bodyLimit() {
        QFETCH(QString, framing);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        TestApp t;
        FixtureServer server;
        auto written = std::make_shared<std::atomic<qint64>>(0);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        server.addRoute(QStringLiteral("/big"), [=](const httplib::Request&,
                                                    httplib::Response& res) {
            const auto n = static_cast<size_t>(size);
            // Plain letters, one byte per character in Latin-1.
            auto provide = [=](size_t offset, httplib::DataSink& sink) {
                const std::string slice(std::min<size_t>(n - offset, 64 * 1024), 'a');
                if (slice.empty() || !sink.write(slice.data(), slice.size())) {
                    *ended = true;
                    if (slice.empty())
                        sink.done();
                    return slice.empty();
                }
                *written += static_cast<qint64>(slice.size());
                return true;
            };
            if (framing == QLatin1String("length"))
                res.set_content_provider(n, "text/html",
                                         [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            else if (framing == QLatin1String("close"))
                res.set_content_provider("text/html", provide);
            else
                res.set_chunked_content_provider("text/html", provide);
        });
        QString url = server.url(QStringLiteral("/big"));
        QString referer;
        const QString text =
            HttpGetText(app().transport(), url, QStringLiteral("iso-8859-1"), referer, true);
        if (accepted) {
            QCOMPARE(text.size(), size);
            QVERIFY(text.startsWith(QStringLiteral("aaaa")));
            return;
        }
        QVERIFY(text.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(*ended || framing == QLatin1String("length"), 30000);
        // The limit, plus what the kernel's and Qt's buffers hold on loopback.
        QVERIFY2(*written <= HttpGetTextMaxBytes + 24 * 1024 * 1024,
                 qPrintable(QString::number(*written)));
    }

    // Only a whole body is a page: one that a reset or a close cut short of
    // its announced length gives the empty text, as it gives no file to the
    // transfers. A body without a length or chunks ends with the connection.
    // (Qt's HTTP layer ends such a body at a reset as at a close, and may end
    // a chunked body cut after a whole chunk as if whole: no row for those.)
    void bodyCutShort_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("whole");
        const QByteArray type = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
        const QByteArray noLength = type + "Connection: close\r\n\r\n";
        const QByteArray longer = type + "Content-Length: 100000\r\n\r\n";
        const QByteArray chunked = type + "Transfer-Encoding: chunked\r\n\r\n1000\r\n";
        const int close = int(RawServer::End::Close);
        const int reset = int(RawServer::End::Reset);
        QTest::newRow("no length, closed") << noLength << QByteArray() << close << true;
        QTest::newRow("short of its length, reset") << longer << QByteArray() << reset << false;
        QTest::newRow("short of its length, closed") << longer << QByteArray() << close << false;
        QTest::newRow("chunks, whole") << chunked << QByteArray("\r\n0\r\n\r\n") << close << true;
    }
    void bodyCutShort() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(int, end);
        QFETCH(bool, whole);
        TestApp t;
        RawServer raw;
        // 0x1000 bytes, the size of the one chunk of the chunked rows.
        QByteArray body = "<html><body>" + QByteArray(4096 - 26, 'x') + "</body></html>";
        QCOMPARE(body.size(), 4096);
        raw.add("/page", head + body + tail, RawServer::End(end));
        QString url = raw.url("/page");
        QString referer;
        const QString text =
            HttpGetText(app().transport(), url, QStringLiteral("utf-8"), referer, true);
        // (Under load Qt may send the request a second time on a new
        // connection; each answer is the same.)
        QVERIFY(raw.requests("/page") >= 1);
        QCOMPARE(text, whole ? QString::fromLatin1(body) : QString());
    }

    void unreachableServerGivesEmptyText() {
        TestApp t;
        QString url = QStringLiteral("http://127.0.0.1:1/nothing");
        QString referer;
        QCOMPARE(HttpGetText(app().transport(), url, QStringLiteral("utf-8"), referer, true),
                 QString());
    }

    // A server that never answers: the window stays usable during the wait,
    // and the wait ends with the empty text once 60 seconds have passed on
    // the program clock, not before.
    void sixtySecondLimit() {
        TestApp t;
        FixtureServer server;
        QString url = server.url(QStringLiteral("/hang"));
        QString referer;
        int ticks = 0;
        QTimer ui;
        QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
        ui.start(20);
        bool ended = false;
        QObject timers; // single shots still pending end with the test
        QTimer::singleShot(300, &timers, [&] { app().clock().advance(59); });
        QTimer::singleShot(600, &timers, [&] {
            QVERIFY(!ended);
            app().clock().advance(1.5);
        });
        QElapsedTimer real;
        real.start();
        const QString text =
            HttpGetText(app().transport(), url, QStringLiteral("utf-8"), referer, true);
        ended = true;
        QCOMPARE(text, QString());
        QVERIFY(real.elapsed() >= 550);
        QVERIFY(real.elapsed() < 10000);
        QVERIFY(ticks > 5);
        server.releaseStalls();
    }
};

QTEST_MAIN(TestHttpGetText)
#include "tst_httpgettext.moc"
