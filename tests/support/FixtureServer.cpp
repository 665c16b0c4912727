/*
 * Runs a local HTTP test server on four loopback listeners (plain, trusted TLS, untrusted TLS and
 * a forward proxy) that share one table of regex routes; each bound listener accepts on its own
 * thread with its own pool. Every request is logged by a pre-routing hook, then dispatched to the
 * newest route whose pattern matches the whole path; the proxy listener extracts the path from the
 * absolute target and dispatches it the same way. Generated bodies follow one layout (a PDF
 * prefix, a periodic pattern, a trailer) so tests can compare downloads with generatedContent().
 * Stalling routes block on a release counter that releaseStalls() bumps, and the destructor must
 * wake them before stopping and joining the listener threads.
 */
#include "FixtureServer.h"

#include "platform/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

// Largest piece a content provider writes per call, and the read buffer size for served files.
constexpr size_t Slice = 64 * 1024;
// Pattern bytes repeat with this period, so byte i equals byte i % 251.
constexpr int PatternPeriod = 251;
const char PdfPrefix[] = "%PDF-1.4\n";
constexpr size_t PdfPrefixLength = sizeof(PdfPrefix) - 1;

// Offset 0 gives 13, offset 1 gives 20, and offset 251 gives 13 again.
char patternByte(qint64 offset) {
    return static_cast<char>(((offset % PatternPeriod) * 7 + 13) % PatternPeriod);
}

// One period of slack on top of the largest slice, so any slice of the pattern
// is one contiguous copy.
const std::string& patternBlock() {
    // Because patternByte repeats every 251 offsets, the bytes copied from offset % 251 onward
    // equal the bytes at the real offset.
    static const std::string block = [] {
        std::string b(Slice + PatternPeriod, '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = patternByte(static_cast<qint64>(i));
        return b;
    }();
    return block;
}

// Generated bodies end like a whole PDF does, so a body that arrives whole
// can be told from one that was cut short even without a length.
const char PdfTrailer[] = "\n%%EOF\n";
// 7 bytes; the trailer takes the last 7 offsets of any body of at least 64 bytes.
constexpr size_t PdfTrailerLength = sizeof(PdfTrailer) - 1;
// Shorter bodies get no trailer, which also keeps it clear of the 9-byte prefix.
constexpr size_t TrailerMinimum = 64;

// Total 100 gives 93; total 50 gives 50, which means no trailer.
size_t trailerStart(size_t total) {
    return total >= TrailerMinimum ? total - PdfTrailerLength : total;
}

// Writes up to length bytes of the generated content of `total` bytes from
// offset on.
bool writeGenerated(httplib::DataSink& sink, size_t offset, size_t length, size_t total) {
    // Each call writes within a single region (prefix, pattern or trailer) and at most Slice
    // bytes; httplib calls the provider again for the rest.
    length = std::min(length, Slice);
    if (length == 0)
        return true;
    // Offset 5 with total 100 writes only the 4 remaining prefix bytes and returns.
    if (offset < PdfPrefixLength) {
        const size_t n = std::min(length, PdfPrefixLength - offset);
        return sink.write(PdfPrefix + offset, n);
    }
    const size_t trailer = trailerStart(total);
    // With total 100, offset 95 writes the last 5 trailer bytes, starting 2 bytes into the
    // trailer.
    if (offset >= trailer) {
        const size_t n = std::min(length, total - offset);
        return sink.write(PdfTrailer + (offset - trailer), n);
    }
    // Stops at the trailer so that the next call switches region.
    length = std::min(length, trailer - offset);
    return sink.write(patternBlock().data() + offset % PatternPeriod, length);
}

// Non-numeric or out-of-range digits give 0.
size_t toSize(const std::string& digits) {
    try {
        return static_cast<size_t>(std::stoull(digits));
    } catch (...) {
        return 0;
    }
}

std::string escapeRegex(const std::string& text) {
    // Prefixes each regex special character with a backslash ($& is the whole match), so a path
    // such as /file.pdf matches only literally.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Content type from the file suffix, ignoring case; unknown suffixes get application/octet-stream.
const char* mediaTypeFor(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return "application/pdf";
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return "text/html";
    if (suffix == QLatin1String("txt"))
        return "text/plain";
    if (suffix == QLatin1String("xml"))
        return "text/xml";
    return "application/octet-stream";
}

// Streams a file from disk, a slice at a time.
void serveFile(httplib::Response& res, const QString& localFile, const std::string& type) {
    // Shared so that every copy of the provider lambda uses the one open stream.
    auto stream = std::make_shared<std::ifstream>(QFile::encodeName(localFile).toStdString(),
                                                  std::ios::binary);
    const qint64 size = QFileInfo(localFile).size();
    // A file that fails to open answers 404 with no body.
    if (!*stream || size < 0) {
        res.status = 404;
        return;
    }
    res.set_content_provider(static_cast<size_t>(size), type,
                             [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buffer(std::min(length, Slice));
                                 // Seeks to the absolute offset on each call instead of relying on
                                 // the stream position.
                                 stream->seekg(static_cast<std::streamoff>(offset));
                                 stream->read(buffer.data(),
                                              static_cast<std::streamsize>(buffer.size()));
                                 const auto got = static_cast<size_t>(stream->gcount());
                                 // A read that yields nothing, such as past the end of a file that
                                 // shrank, returns false and ends the response early.
                                 return got > 0 && sink.write(buffer.data(), got);
                             });
}

} // namespace

// Ignores case and returns the first match, or an empty array when the header is absent.
QByteArray FixtureRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// ---------------------------------------------------------------------------

struct FixtureServer::Impl {
    struct Route {
        // Shared so that copying the route table for dispatch does not recompile regexes.
        std::shared_ptr<const std::regex> pattern;
        Handler handler;
    };
    struct Listener {
        QString name;
        std::unique_ptr<httplib::Server> server;
        // -1 until bound; a listener whose server is invalid or failed to bind never listens.
        int port = -1;
        std::thread thread;
    };

    // The port getters and the proxy flag in the constructor rely on this order, indexes 0 to 3.
    std::vector<Listener> listeners; // http, https, untrusted, proxy

    mutable std::mutex mutex; // routes and log
    std::vector<Route> routes;
    QList<FixtureRequest> log;
    // Not reset by clearRequests(), so sequence numbers stay unique for the life of the server.
    qint64 sequence = 0;

    std::mutex stallMutex;
    std::condition_variable stallChanged;
    bool stopping = false;
    // Release generation: each releaseStalls() adds one, and a waiter proceeds once it differs
    // from the value it saw.
    quint64 releases = 0;
    // Counts stalled responses that httplib has released, whether they finished or were cut off.
    std::atomic<int> stallsEnded{0};

    quint64 releaseCount() {
        std::lock_guard lock(stallMutex);
        return releases;
    }
    // Blocks until releaseStalls() after the count seen, or the end of the
    // server; false at the end.
    bool waitForRelease(quint64 seen) {
        std::unique_lock lock(stallMutex);
        // Comparing generations rather than a flag means one release frees every waiter that saw
        // the older value, while a request that arrives afterwards waits for the next release.
        stallChanged.wait(lock, [&] { return stopping || releases != seen; });
        return !stopping;
    }

    void addRoute(const std::string& pattern, Handler handler) {
        // Compiled outside the lock; a bad pattern throws std::regex_error here, before the table
        // changes.
        auto re = std::make_shared<const std::regex>(pattern);
        std::lock_guard lock(mutex);
        routes.push_back({std::move(re), std::move(handler)});
    }

    // The entry is built before locking; the sequence is taken under the same lock as the append,
    // so log order and sequence order agree.
    void record(const QString& listener, const httplib::Request& req, const std::string& path) {
        FixtureRequest entry;
        entry.listener = listener;
        entry.method = QByteArray::fromStdString(req.method);
        entry.target = QByteArray::fromStdString(req.target);
        entry.path = QString::fromStdString(path);
        entry.time = QDateTime::currentDateTime();
        for (const auto& [key, value] : req.headers)
            entry.headers.append(
                {QByteArray::fromStdString(key), QByteArray::fromStdString(value)});
        std::lock_guard lock(mutex);
        entry.sequence = ++sequence;
        log.append(entry);
    }

    void dispatch(const httplib::Request& req, httplib::Response& res, const std::string& path) {
        // Routes are copied under the lock and run without it, so blocking handlers never hold the
        // mutex and a handler may add routes.
        std::vector<Route> snapshot;
        {
            std::lock_guard lock(mutex);
            snapshot = routes;
        }
        // Newest first: a route added by a test overrides a built-in one whose pattern also
        // matches.
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
            // Each attempt uses a copy whose path is the dispatch path (the extracted one for the
            // proxy) and whose matches hold this pattern's groups; regex_match needs the whole
            // path to match.
            httplib::Request routed = req;
            routed.path = path;
            if (std::regex_match(routed.path, routed.matches, *it->pattern)) {
                it->handler(routed, res);
                return;
            }
        }
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
    }

    // The path of an absolute request target ("http://host:port/p" gives "/p").
    static std::string proxiedPath(const std::string& target) {
        const size_t scheme = target.find("://");
        if (scheme == std::string::npos)
            return {};
        const size_t slash = target.find('/', scheme + 3);
        return slash == std::string::npos ? std::string("/") : target.substr(slash);
    }

    void setUp(Listener& l, bool proxy) {
        httplib::Server& s = *l.server;
        // Enough threads for six parallel transfers plus stalled answers on the
        // main listeners; the others see little traffic.
        const size_t threads =
            (l.name == QLatin1String("http") || l.name == QLatin1String("https")) ? 24 : 8;
        // Replaces httplib's default task queue with a fixed-size pool for this listener.
        s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        // Idle keep-alive connections close after one second.
        s.set_keep_alive_timeout(1);
        const QString name = l.name;
        // Logs every request before routing, including those that end in 404 or 400; returning
        // Unhandled lets routing go on.
        s.set_pre_routing_handler(
            [this, name, proxy](const httplib::Request& req, httplib::Response&) {
                if (proxy)
                    record(name, req, proxiedPath(req.path));
                else
                    record(name, req, req.path);
                return httplib::Server::HandlerResponse::Unhandled;
            });
        const httplib::Server::Handler handler = [this, proxy](const httplib::Request& req,
                                                               httplib::Response& res) {
            if (!proxy) {
                dispatch(req, res, req.path);
                return;
            }
            const std::string path = proxiedPath(req.path);
            if (path.empty()) {
                res.status = 400;
                res.set_content("not a proxy request", "text/plain");
                return;
            }
            // The proxy serves the address itself from the same routes; its log
            // entry under "proxy" is the proof that the request came this way.
            dispatch(req, res, path);
        };
        // Only GET and POST are routed; ".*" sends every path to the shared handler, which does
        // its own matching.
        s.Get(".*", handler);
        s.Post(".*", handler);
        // Binds an ephemeral loopback port; on failure the port is not positive and the
        // constructor skips listening.
        l.port = s.bind_to_any_port("127.0.0.1");
    }

    void addBuiltInRoutes(FixtureServer& owner);
    void addSiteAnswerRoutes();

    // Answers given so far per request target, for routes that change their
    // answer after the first ones (under mutex).
    std::map<std::string, int> answered;
    // Returns the count before this answer, so the first request for a target sees 0.
    int countAnswer(const std::string& target) {
        std::lock_guard lock(mutex);
        return answered[target]++;
    }
};

void FixtureServer::Impl::addBuiltInRoutes(FixtureServer& owner) {
    using httplib::DataSink;
    using httplib::Request;
    using httplib::Response;

    // /gen/N serves N generated bytes with a declared length; ?type= changes the content type.
    addRoute(R"(/gen/(\d+))", [](const Request& req, Response& res) {
        const size_t n = toSize(req.matches[1]);
        const std::string type =
            req.has_param("type") ? req.get_param_value("type") : std::string("application/pdf");
        if (n == 0) {
            res.set_content("", type); // an explicit "Content-Length: 0"
            return;
        }
        res.set_content_provider(n, type, [n](size_t offset, size_t length, DataSink& sink) {
            return writeGenerated(sink, offset, length, n);
        });
    });
    // /nolength/N sends N bytes with no Content-Length, so only the closing connection marks the
    // end.
    addRoute(R"(/nolength/(\d+))", [](const Request& req, Response& res) {
        const size_t n = toSize(req.matches[1]);
        res.set_header("Connection", "close");
        res.set_content_provider("application/pdf", [n](size_t offset, DataSink& sink) {
            if (offset >= n) {
                sink.done();
                return true;
            }
            return writeGenerated(sink, offset, n - offset, n);
        });
    });
    // /chunked/N uses chunked encoding with chunks of at most 16 KiB.
    addRoute(R"(/chunked/(\d+))", [](const Request& req, Response& res) {
        const size_t n = toSize(req.matches[1]);
        res.set_chunked_content_provider("application/pdf", [n](size_t offset, DataSink& sink) {
            if (offset >= n) {
                sink.done();
                return true;
            }
            return writeGenerated(sink, offset, std::min<size_t>(n - offset, 16 * 1024), n);
        });
    });
    // /early/S/A declares A bytes but sends only the first S, which match generatedContent(A);
    // /early/1000/4096 delivers 1000 of 4096 bytes.
    addRoute(R"(/early/(\d+)/(\d+))", [](const Request& req, Response& res) {
        const size_t sent = toSize(req.matches[1]);
        const size_t announced = toSize(req.matches[2]);
        res.set_content_provider(announced, "application/pdf",
                                 [sent, announced](size_t offset, size_t length, DataSink& sink) {
                                     if (offset >= sent)
                                         return false; // closes the connection
                                     return writeGenerated(
                                         sink, offset, std::min(length, sent - offset), announced);
                                 });
    });
    // /stall/B/A declares A bytes, sends the first B, then waits for a releaseStalls() made after
    // the request arrived before sending the rest.
    addRoute(R"(/stall/(\d+)/(\d+))", [this](const Request& req, Response& res) {
        const size_t before = toSize(req.matches[1]);
        const size_t announced = toSize(req.matches[2]);
        // Taken when the handler runs, so a release that came before this request does not count.
        const quint64 seen = releaseCount();
        // Shared across provider calls so that only the first call at or past B waits.
        auto released = std::make_shared<bool>(false);
        res.set_content_provider(
            announced, "application/pdf",
            [this, before, announced, seen, released](size_t offset, size_t length,
                                                      DataSink& sink) {
                if (offset >= before && !*released) {
                    // Server shutting down: false drops the connection mid-body.
                    if (!waitForRelease(seen))
                        return false;
                    *released = true;
                }
                // Keeps the first part from running past B, so the wait happens exactly at B.
                if (offset < before)
                    length = std::min(length, before - offset);
                return writeGenerated(sink, offset, length, announced);
            },
            [this](bool) { ++stallsEnded; });
    });
    // /hang answers only after the next release, and with 503 during shutdown.
    addRoute("/hang", [this](const Request&, Response& res) {
        if (waitForRelease(releaseCount()))
            res.set_content("released", "text/plain");
        else
            res.status = 503;
    });
    addRoute("/file.pdf", [](const Request&, Response& res) {
        const QByteArray body = FixtureServer::generatedContent(4096);
        res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/pdf");
    });
    // An address whose path names no file.
    addRoute("/noname/", [](const Request&, Response& res) {
        const QByteArray body = FixtureServer::generatedContent(4096);
        res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/pdf");
    });
    // /redirect/3 goes to /redirect/2, then /redirect/1, then /file.pdf; bare /redirect and
    // /redirect/0 go straight to /file.pdf.
    addRoute(R"(/redirect(/(\d+))?)", [](const Request& req, Response& res) {
        const size_t k = req.matches[2].matched ? toSize(req.matches[2]) : 1;
        res.set_redirect(k > 1 ? "/redirect/" + std::to_string(k - 1) : std::string("/file.pdf"),
                         302);
    });
    // Absolute redirect to the plain http listener, so a request on another listener crosses over.
    addRoute("/to-http", [&owner](const Request&, Response& res) {
        res.set_redirect(owner.url(QStringLiteral("/file.pdf")).toStdString(), 302);
    });
    // An HTML sign-in page under a .pdf name, answered with status 200.
    addRoute("/error.pdf", [](const Request&, Response& res) {
        res.set_content("<!DOCTYPE html>\n<html><head><title>Sign in</title></head>"
                        "<body><form action=\"/login\"><input name=\"user\"></form></body></html>",
                        "text/html");
    });
    addRoute("/missing.pdf", [](const Request&, Response& res) {
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    // Each route made here matches its path literally and sends a fixed Content-Disposition value
    // with 2048 generated bytes.
    const auto disposition = [this](const std::string& path, const std::string& value) {
        addRoute(escapeRegex(path), [value](const Request&, Response& res) {
            res.set_header("Content-Disposition", value);
            const QByteArray body = FixtureServer::generatedContent(2048);
            res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/pdf");
        });
    };
    disposition("/cd/quoted", "attachment; filename=\"paper one.pdf\"");
    disposition("/cd/utf8", "attachment; filename=%E6%B5%8B%E8%AF%95.pdf");
    disposition("/cd/gbk", "attachment; filename=%B2%E2%CA%D4.pdf");
    disposition("/cd/star", "attachment; filename*=UTF-8''%E6%B5%8B%E8%AF%95.pdf");
    disposition("/cd/raw", "attachment; filename=\"\xE6\xB5\x8B\xE8\xAF\x95.pdf\"");
    // /charset and /octet-charset return bodies whose charset is named in Content-Type.
    addRoute("/charset", [](const Request&, Response& res) {
        res.set_content("<html><head><title>\xE6\xB5\x8B\xE8\xAF\x95</title></head></html>",
                        "text/html; charset=utf-8");
    });
    addRoute("/octet-charset", [](const Request&, Response& res) {
        res.set_content("<html><body>\xB2\xE2\xCA\xD4</body></html>",
                        "application/octet-stream; charset=gbk");
    });
    // Sets only the status; no content is set.
    addRoute(R"(/status/(\d+))", [](const Request& req, Response& res) {
        res.status = static_cast<int>(toSize(req.matches[1]));
    });
    // One Set-Cookie per query parameter: /set-cookie?a=1&b=2 sets a=1 and b=2, each with Path=/.
    addRoute("/set-cookie", [](const Request& req, Response& res) {
        for (const auto& [name, value] : req.params)
            res.headers.emplace("Set-Cookie", name + "=" + value + "; Path=/");
        res.set_content("ok", "text/plain");
    });
    // Body lists the request headers, one "name: value" line each.
    addRoute("/echo", [](const Request& req, Response& res) {
        std::string text;
        for (const auto& [name, value] : req.headers)
            text += name + ": " + value + "\n";
        res.set_content(text, "text/plain");
    });
}

// A site that asks the client to wait, or to prove it is a person.
void FixtureServer::Impl::addSiteAnswerRoutes() {
    using httplib::Request;
    using httplib::Response;

    // /busy/S/T answers status S to the first T requests for a target, then the 4096-byte PDF;
    // with /busy/429/2, answers 1 and 2 are 429 and answer 3 is the PDF, and T of 0 gives the PDF
    // at once.
    addRoute(R"(/busy/(\d+)/(\d+))", [this](const Request& req, Response& res) {
        const int status = static_cast<int>(toSize(req.matches[1]));
        const int times = static_cast<int>(toSize(req.matches[2]));
        // Keyed by the full target including the query, so one path with different parameters
        // counts separately; counts are never cleared.
        if (countAnswer(req.target) >= times) {
            const QByteArray body = FixtureServer::generatedContent(4096);
            res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/pdf");
            return;
        }
        res.status = status;
        // ?ra= is copied into Retry-After, and ?body=html swaps the plain-text body for an HTML
        // page.
        if (req.has_param("ra"))
            res.set_header("Retry-After", req.get_param_value("ra"));
        if (req.get_param_value("body") == "html")
            res.set_content(
                "<!DOCTYPE html><html><head><title>Too Many Requests</title></head>"
                "<body><h1>Too Many Requests</h1><p>Please slow down.</p></body></html>",
                "text/html");
        else
            res.set_content("Too Many Requests", "text/plain");
    });
    // A robot check in front of a PDF; "/slowcheck/..." holds a picture of
    // the check page (/hang) so that the page never completes before the
    // person sends its form.
    addRoute(R"(/(slow)?check/(.+))", [](const Request& req, Response& res) {
        // A Cookie header containing passed=1 gets the PDF.
        if (req.get_header_value("Cookie").find("passed=1") != std::string::npos) {
            const QByteArray body = FixtureServer::generatedContent(4096);
            res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/pdf");
            return;
        }
        // Otherwise 403 with a form that posts the path back to /check-pass; a path starting with
        // /slow also gets an image from /hang carrying the path.
        res.status = 403;
        res.set_content("<!DOCTYPE html><html><head><title>Just a moment</title>"
                        "<script>window.checkStarted = Date.now();</script></head><body>" +
                            (req.path.rfind("/slow", 0) == 0
                                 ? "<img src=\"/hang?for=" + req.path + "\">"
                                 : std::string()) +
                            "<form id=\"check\" method=\"post\" action=\"/check-pass\">"
                            "<input type=\"hidden\" name=\"back\" value=\"" +
                            req.path +
                            "\"><input type=\"submit\" value=\"I am a person\"></form>"
                            "</body></html>",
                        "text/html");
    });
    // Sets the passed cookie and redirects with 303 to the path in back, or to / when back is not
    // a /check/ or /slowcheck/ path.
    addRoute("/check-pass", [](const Request& req, Response& res) {
        res.headers.emplace("Set-Cookie", "passed=1; Path=/");
        const std::string back = req.get_param_value("back");
        const bool check = back.rfind("/check/", 0) == 0 || back.rfind("/slowcheck/", 0) == 0;
        res.set_redirect(check ? back : std::string("/"), 303);
    });
}

// ---------------------------------------------------------------------------

FixtureServer::FixtureServer() : d(std::make_unique<Impl>()) {
    const QByteArray dir = QFile::encodeName(certsDir());
    const std::string cert = (dir + "/server.pem").toStdString();
    const std::string key = (dir + "/server.key").toStdString();
    const std::string untrustedCert = (dir + "/untrusted.pem").toStdString();
    const std::string untrustedKey = (dir + "/untrusted.key").toStdString();

    // SSL servers load their certificate and key as they are constructed here.
    d->listeners.resize(4);
    d->listeners[0] = {QStringLiteral("http"), std::make_unique<httplib::Server>(), -1, {}};
    d->listeners[1] = {QStringLiteral("https"),
                       std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()),
                       -1,
                       {}};
    d->listeners[2] = {
        QStringLiteral("untrusted"),
        std::make_unique<httplib::SSLServer>(untrustedCert.c_str(), untrustedKey.c_str()),
        -1,
        {}};
    d->listeners[3] = {QStringLiteral("proxy"), std::make_unique<httplib::Server>(), -1, {}};

    // Routes exist before any listener starts, so the first requests already see them.
    d->addBuiltInRoutes(*this);
    d->addSiteAnswerRoutes();
    for (size_t i = 0; i < d->listeners.size(); ++i) {
        Impl::Listener& l = d->listeners[i];
        // An SSL server whose certificate or key failed to load is invalid and keeps port -1, so
        // isRunning() stays false.
        if (!l.server->is_valid())
            continue;
        d->setUp(l, i == 3);
        if (l.port <= 0)
            continue;
        httplib::Server* server = l.server.get();
        // Each bound listener accepts connections on its own thread.
        l.thread = std::thread([server] { server->listen_after_bind(); });
    }
    // stop() only takes effect on a running server; make sure each one is.
    for (int waited = 0; waited < 5000; ++waited) {
        bool all = true;
        for (const Impl::Listener& l : d->listeners)
            all = all && (!l.thread.joinable() || l.server->is_running());
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Wakes stalled answers and /hang handlers first so they return instead of staying blocked, then
// stops every server before joining any thread.
FixtureServer::~FixtureServer() {
    {
        std::lock_guard lock(d->stallMutex);
        d->stopping = true;
    }
    d->stallChanged.notify_all();
    for (Impl::Listener& l : d->listeners)
        if (l.thread.joinable())
            l.server->stop();
    for (Impl::Listener& l : d->listeners)
        if (l.thread.joinable())
            l.thread.join();
}

// True only when all four listeners bound a port and are running.
bool FixtureServer::isRunning() const {
    for (const Impl::Listener& l : d->listeners)
        if (l.port <= 0 || !l.server->is_running())
            return false;
    return true;
}

int FixtureServer::httpPort() const {
    return d->listeners[0].port;
}
int FixtureServer::httpsPort() const {
    return d->listeners[1].port;
}
int FixtureServer::untrustedPort() const {
    return d->listeners[2].port;
}
int FixtureServer::proxyPort() const {
    return d->listeners[3].port;
}

// The address every listener binds.
QString FixtureServer::host() {
    return QStringLiteral("127.0.0.1");
}

// The path is appended as given, so it should begin with "/".
QString FixtureServer::url(const QString& path) const {
    return QStringLiteral("http://%1:%2%3").arg(host()).arg(httpPort()).arg(path);
}
QString FixtureServer::httpsUrl(const QString& path) const {
    return QStringLiteral("https://%1:%2%3").arg(host()).arg(httpsPort()).arg(path);
}
QString FixtureServer::untrustedUrl(const QString& path) const {
    return QStringLiteral("https://%1:%2%3").arg(host()).arg(untrustedPort()).arg(path);
}

// The pattern is a std::regex that must match the whole path; routes added later take precedence,
// built-ins included.
void FixtureServer::addRoute(const QString& pattern, Handler handler) {
    d->addRoute(pattern.toStdString(), std::move(handler));
}

// Matches the path literally and answers every request with the page's status, headers and body.
void FixtureServer::addPage(const QString& path, const FixturePage& page) {
    d->addRoute(escapeRegex(path.toStdString()),
                [page](const httplib::Request&, httplib::Response& res) {
                    res.status = page.status;
                    for (const auto& [name, value] : page.headers)
                        res.headers.emplace(name.toStdString(), value.toStdString());
                    res.set_content(page.body.constData(), static_cast<size_t>(page.body.size()),
                                    page.contentType.toStdString());
                });
}

void FixtureServer::addPage(const QString& path, const QByteArray& body,
                            const QByteArray& contentType, int status) {
    FixturePage page;
    page.status = status;
    page.body = body;
    page.contentType = contentType;
    addPage(path, page);
}

// Matches the path literally and streams the file from disk on each request, so the file may
// change between requests.
void FixtureServer::addFile(const QString& path, const QString& localFile,
                            const QByteArray& contentType) {
    const std::string type = contentType.toStdString();
    d->addRoute(escapeRegex(path.toStdString()),
                [localFile, type](const httplib::Request&, httplib::Response& res) {
                    serveFile(res, localFile, type);
                });
}

void FixtureServer::addFolder(const QString& prefix, const QString& localFolder) {
    const QString root = QDir(localFolder).absolutePath();
    d->addRoute(escapeRegex(prefix.toStdString()) + "(.*)",
                [root](const httplib::Request& req, httplib::Response& res) {
                    const QString relative = QString::fromStdString(req.matches[1]);
                    // cleanPath collapses "..", and the prefix check sends 404 for anything that
                    // resolves outside the folder, or to the folder itself: a relative part of
                    // "../x" resolves outside and gets 404.
                    const QString file = QDir::cleanPath(root + QLatin1Char('/') + relative);
                    if (!file.startsWith(root + QLatin1Char('/')) || !QFileInfo(file).isFile()) {
                        res.status = 404;
                        return;
                    }
                    serveFile(res, file, mediaTypeFor(file));
                });
}

// A copy taken under the lock, in sequence order.
QList<FixtureRequest> FixtureServer::requests() const {
    std::lock_guard lock(d->mutex);
    return d->log;
}

// Exact match on the logged path, which for the proxy is the extracted path; an empty listener
// matches every listener.
QList<FixtureRequest> FixtureServer::requestsFor(const QString& path,
                                                 const QString& listener) const {
    QList<FixtureRequest> found;
    std::lock_guard lock(d->mutex);
    for (const FixtureRequest& r : std::as_const(d->log))
        if (r.path == path && (listener.isEmpty() || r.listener == listener))
            found.append(r);
    return found;
}

void FixtureServer::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

// Polls requestsFor(path) until it has count entries or timeoutMs has passed, then checks once
// more so the result reflects the final state.
bool FixtureServer::waitForRequests(const QString& path, int count, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    Wait::until([&] { return requestsFor(path).size() >= count || timer.elapsed() >= timeoutMs; },
                10);
    return requestsFor(path).size() >= count;
}

int FixtureServer::stalledAnswersEnded() const {
    return d->stallsEnded.load();
}

// Bumps the generation under the lock before notifying, so no waiter can miss it.
void FixtureServer::releaseStalls() {
    {
        std::lock_guard lock(d->stallMutex);
        ++d->releases;
    }
    d->stallChanged.notify_all();
}

// Same layout that writeGenerated sends; a negative length means an unknown length and so no
// trailer. For length 100, offsets 0 to 8 are the prefix and 93 to 99 the trailer.
char FixtureServer::generatedByte(qint64 offset, qint64 length) {
    if (offset >= 0 && offset < static_cast<qint64>(PdfPrefixLength))
        return PdfPrefix[offset];
    if (length >= 0) {
        const qint64 trailer = static_cast<qint64>(trailerStart(static_cast<size_t>(length)));
        if (offset >= trailer && offset < length)
            return PdfTrailer[offset - trailer];
    }
    return patternByte(offset);
}

// Negative lengths give an empty array.
QByteArray FixtureServer::generatedContent(qint64 length) {
    QByteArray content(qMax<qint64>(0, length), Qt::Uninitialized);
    for (qint64 i = 0; i < content.size(); ++i)
        content[i] = generatedByte(i, length);
    return content;
}

// The environment variable, when set, overrides the built-in data folder.
QString FixtureServer::certsDir() {
    QString data = qEnvironmentVariable("VARNELLE_TEST_DATA");
    if (data.isEmpty())
        data = QStringLiteral(VARNELLE_TEST_DATA_DIR);
    return data + QStringLiteral("/certs");
}

// Certificates read from ca.pem in the certificate folder; empty if none can be read.
QList<QSslCertificate> FixtureServer::caCertificates() {
    return QSslCertificate::fromPath(certsDir() + QStringLiteral("/ca.pem"));
}
