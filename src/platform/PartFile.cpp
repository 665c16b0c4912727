#include "platform/PartFile.h"

#include "platform/ConfinedFiles.h"
#include "platform/DirectSink.h"
#include "platform/PartFileLocks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int NameLimitBytes = 255;
constexpr int HashLength = 10;
const QString PartSuffix = QStringLiteral(".part");
// Room kept after the hash: a slot mark ("-3") and the longest suffix a part
// or its companion files end with.
constexpr int TailRoom = 2 + 7;
// Written data is handed to the disk in pieces of this size while the body
// streams, so the sync at the end waits only for the last piece.
constexpr qint64 WritebackBytes = 8 * 1024 * 1024;
// A part is made durable every so many bytes while it streams.
constexpr qint64 SyncBytes = 32 * 1024 * 1024;

// The longest prefix of name whose UTF-8 form fits in maxBytes, never cutting
// a character (or a surrogate pair) in two.
QString fitBytes(const QString& name, int maxBytes) {
    QString out;
    int bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        qsizetype len = 1;
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            len = 2;
        const QString piece = name.mid(i, len);
        const int n = int(piece.toUtf8().size());
        if (bytes + n > maxBytes)
            break;
        bytes += n;
        out += piece;
        i += len - 1;
    }
    return out;
}

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

// Tries of one name while other writers keep taking it from under a new part.
constexpr int Attempts = 4;

// Runs work on a short thread of its own; done(result) follows on context's
// thread, from its event loop, and never if context has gone by then.
void runOffThread(QObject* context, std::function<bool()> work, std::function<void(bool)> done) {
    auto ok = std::make_shared<std::atomic_bool>(false);
    QThread* thread = QThread::create([ok, work = std::move(work)] { ok->store(work()); });
    thread->setObjectName(QStringLiteral("part file sync"));
    QObject::connect(thread, &QThread::finished, context,
                     [ok, done = std::move(done)] { done(ok->load()); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Waits on events until work, run off the calling thread, has ended.
bool waitOffThread(std::function<bool()> work) {
    QEventLoop loop;
    std::optional<bool> result;
    runOffThread(&loop, std::move(work), [&](bool ok) {
        result = ok;
        loop.quit();
    });
    if (!result)
        loop.exec();
    return result.value_or(false);
}

// Makes a part durable while it is still being written. Write-back hands the
// data to the disk, but behind a write cache (a drive's own, or the host's
// under a virtual machine) it is safe only once that cache is flushed, and
// the flush costs about as long again: a sync at the end alone waits for all
// of it after the last byte. Synced every SyncBytes meanwhile, on a thread of
// its own, the end waits only for the last piece.
//
// It syncs through a descriptor of its own, an open file of its own, so an
// error it meets is still reported to the part's own sync at the end, which
// alone decides. It is never waited for: a part dropped in the middle of a
// flush must not hold its caller, so the thread ends by itself, and closes
// its descriptor, once the flush returns.
class BackgroundSync {
public:
    explicit BackgroundSync(int fd) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        const int own = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (own < 0)
            return; // the part is then synced at its end only
        m_state = std::make_shared<State>();
        m_state->fd = own;
        std::thread([state = m_state] { run(*state); }).detach();
    }
    ~BackgroundSync() {
        if (!m_state)
            return;
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->work.notify_one();
    }
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // The bytes in the file so far.
    void written(qint64 total) {
        if (!m_state)
            return;
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->written = total;
            if (total - m_state->synced < SyncBytes)
                return;
        }
        m_state->work.notify_one();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable work;
        qint64 written = 0;
        qint64 synced = 0;
        bool stopping = false;
        int fd = -1;
    };

    static void run(State& state) {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.work.wait(
                lock, [&] { return state.stopping || state.written - state.synced >= SyncBytes; });
            if (state.stopping)
                break;
            const qint64 upTo = state.written;
            lock.unlock();
            ::fdatasync(state.fd);
            lock.lock();
            state.synced = upTo;
        }
        ::close(state.fd);
    }

    std::shared_ptr<State> m_state;
};

} // namespace

// The part's writes, done on a thread of their own. A write into the page
// cache can wait for the disk (the kernel throttles a writer with too many
// dirty pages, and the write-back it is handed queues behind other files),
// and the thread that receives the body, the window's, must not wait with it.
//
// The owning thread gathers pieces into a block of its own, without a lock,
// while the writer is busy, and hands a block over once it is full (or when
// the writer waits, or every byte is asked for): under load the two threads
// meet once per block, and what arrives slowly is in the file at once. What
// waits is bounded: the receiving side looks at the backlog
// (QIODevice::bytesToWrite) and stops taking the body while it is large, and
// a caller that does not look waits once it is far over. Blocks are reused,
// so a body costs no allocation per piece. The writer writes through a
// descriptor of its own that shares the part's lock, so a part whose writes
// are still being finished stays held.
class PartWriter {
public:
    // Pieces are gathered into blocks of this size, one write() each.
    static constexpr qint64 BlockBytes = 128 * 1024;
    // A caller that writes past this backlog waits for the disk.
    static constexpr qint64 HardBacklog = 8 * BlockBytes;

    // fd: the part's descriptor (duplicated, not taken); written: the bytes
    // the part already holds, where the writes go on.
    PartWriter(int fd, qint64 written) : m_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
        m_written = m_handedOver = written;
        if (m_fd < 0)
            fail(errno);
        m_filling.reserve(BlockBytes);
    }
    ~PartWriter() { abandon(); }
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    // Called on the writer's thread once blocks were written while none was
    // reported; reported() clears it, so a busy receiver gets one notice, not
    // one per block. Cleared for good by detach().
    void setNotify(std::function<void()> notify) {
        const std::lock_guard lock(m_mutex);
        m_notify = std::move(notify);
    }
    void detach() { setNotify({}); }
    // Owning thread, on a notice: the bytes written since the last one.
    qint64 reported() {
        m_noticePending.store(false);
        return m_unreported.exchange(0);
    }

    // Owning thread: copies the bytes; false when an earlier write failed.
    bool push(const char* data, qint64 length) {
        while (length > 0) {
            const qint64 n = qMin(length, BlockBytes - m_filling.size());
            m_filling.append(data, n);
            data += n;
            length -= n;
            // Gathered into blocks while the writer is busy, handed over at
            // once while it waits: what arrived is in the file soon, as a
            // stalled or killed transfer's part must be.
            if ((m_filling.size() >= BlockBytes || writerIdle()) && !handOver())
                return false;
        }
        return !failed();
    }

    // Owning thread: room at the end of the block being gathered, for a
    // reader that fills it in place; null when an earlier write failed.
    char* room(qint64 want, qint64* size) {
        if (m_filling.size() >= BlockBytes && !handOver())
            return nullptr;
        if (failed())
            return nullptr;
        m_roomAt = m_filling.size();
        *size = qBound<qint64>(1, want, BlockBytes - m_roomAt);
        m_filling.resize(m_roomAt + *size);
        return m_filling.data() + m_roomAt;
    }
    // Owning thread: the first n bytes of that room are filled; the block
    // goes on as push() would have sent them.
    bool filled(qint64 n) {
        m_filling.resize(m_roomAt + n);
        if (n > 0 && (m_filling.size() >= BlockBytes || writerIdle()) && !handOver())
            return false;
        return !failed();
    }

    // Owning thread: the bytes pushed and not yet in the file.
    qint64 backlog() const {
        const std::lock_guard lock(m_mutex);
        return m_backlog + m_filling.size();
    }
    bool failed() const {
        const std::lock_guard lock(m_mutex);
        return m_failed;
    }
    int error() const {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

    // Owning thread: hands over what is gathered; afterwards only drain()
    // and abandon() may follow, from any thread.
    void flush() {
        if (!m_filling.isEmpty())
            handOver();
    }

    // Owning thread: hands over what is gathered when the writer waits.
    void flushIfIdle() {
        if (!m_filling.isEmpty() && writerIdle())
            handOver();
    }

    // Waits until every byte handed over is in the file; false when one is
    // not. Call flush() first on the owning thread.
    bool drain() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || m_backlog == 0; });
        return !m_failed;
    }

    // Owning thread: drops what waits and waits for the write in progress,
    // for a part that starts over from `writtenFrom`.
    void dropPending(qint64 writtenFrom) {
        m_filling.resize(0);
        std::unique_lock lock(m_mutex);
        m_queue.clear();
        m_backlog = m_inFlight;
        m_changed.wait(lock, [&] { return m_backlog == 0; });
        m_syncer.reset(); // its count no longer matches the file
        m_written = m_handedOver = writtenFrom;
        m_failed = false; // what failed is gone with the bytes before
        m_error = 0;
    }

    // The end: drops what waits, and the thread ends after its current write.
    // What was dropped counts as a failed write.
    void abandon() {
        {
            const std::lock_guard lock(m_mutex);
            if (m_backlog > m_inFlight || !m_filling.isEmpty())
                m_failed = true;
            m_queue.clear();
            m_filling.resize(0);
            m_backlog = m_inFlight;
            m_stopping = true;
            m_notify = {};
        }
        m_work.notify_all();
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_syncer.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    void fail(int error) {
        m_failed = true;
        m_error = error ? error : ENOSPC;
    }

    bool writerIdle() const {
        const std::lock_guard lock(m_mutex);
        return m_backlog == 0;
    }

    bool handOver() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || m_backlog < HardBacklog; });
        if (m_failed) {
            m_filling.resize(0);
            return false;
        }
        m_backlog += m_filling.size();
        m_queue.push_back(std::move(m_filling));
        if (!m_spare.empty()) {
            m_filling = std::move(m_spare.back());
            m_spare.pop_back();
            m_filling.resize(0);
        } else {
            m_filling = QByteArray();
            m_filling.reserve(BlockBytes);
        }
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        lock.unlock();
        m_work.notify_one();
        return true;
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] { return m_stopping || (!m_queue.empty() && !m_failed); });
            if (m_stopping)
                return;
            QByteArray block = std::move(m_queue.front());
            m_queue.pop_front();
            m_inFlight = block.size();
            const qint64 written = m_inFlight;
            lock.unlock();
            const int error = writeAll(block);
            lock.lock();
            m_backlog -= m_inFlight;
            m_inFlight = 0;
            if (error != 0) {
                // Nothing after a failed write can make the file whole.
                fail(error);
                m_queue.clear();
                m_backlog = 0;
            }
            if (m_spare.empty())
                m_spare.push_back(std::move(block));
            m_unreported += written;
            m_changed.notify_all();
            if (m_notify && !m_noticePending.exchange(true))
                m_notify();
        }
    }

    // Runs without the lock; only the writer's thread touches the counters
    // below while a block is in flight.
    int writeAll(const QByteArray& block) {
        qint64 done = 0;
        while (done < block.size()) {
            const ssize_t n = ::write(m_fd, block.constData() + done, size_t(block.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : ENOSPC;
            done += n;
        }
        m_written += done;
        if (m_written - m_handedOver >= WritebackBytes) {
            ::sync_file_range(m_fd, m_handedOver, m_written - m_handedOver, SYNC_FILE_RANGE_WRITE);
            m_handedOver = m_written;
            if (!m_syncer)
                m_syncer.emplace(m_fd);
            m_syncer->written(m_written);
        }
        return 0;
    }

    int m_fd = -1;
    qint64 m_written = 0;
    qint64 m_handedOver = 0;
    // The writer's thread's, but for dropPending() and abandon(), which run
    // while no write is in flight.
    std::optional<BackgroundSync> m_syncer;
    // The owning thread's block, not yet handed over, and where the room
    // last given in it starts.
    QByteArray m_filling;
    qint64 m_roomAt = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    std::vector<QByteArray> m_spare;
    qint64 m_backlog = 0; // bytes handed over and not yet written
    qint64 m_inFlight = 0;
    bool m_failed = false;
    int m_error = 0;
    bool m_stopping = false;
    std::function<void()> m_notify;
    std::atomic_bool m_noticePending{false};
    std::atomic<qint64> m_unreported{0};
    std::thread m_thread;
};

// The open part: a descriptor that holds the part's lock for as long as it is
// open. Writes go to a PartWriter; the device is buffered only in that sense,
// and says so (bytesToWrite, bytesWritten, waitForBytesWritten).
class PartFile::Device : public QIODevice, public DirectSink {
public:
    explicit Device(int fd, qint64 already = 0) : m_fd(fd), m_written(already) {
        QIODevice::open(QIODevice::WriteOnly | Unbuffered);
    }

    // Empties the file and writes from its start again.
    bool restart() {
        if (m_writer)
            m_writer->dropPending(0);
        if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            return false;
        m_written = 0;
        return true;
    }
    ~Device() override {
        // A writer still finishing a part's last bytes for its sync goes on
        // (it holds its own share of the lock); any other is stopped here.
        if (m_writer) {
            m_writer->detach();
            if (!m_ended)
                m_writer->abandon();
        }
        if (m_fd >= 0)
            ::close(m_fd); // also releases the lock
    }

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_written; }
    qint64 bytesToWrite() const override { return m_writer ? m_writer->backlog() : 0; }
    // Every byte written so far, in the file; the calling thread waits.
    bool waitForBytesWritten(int) override {
        if (!m_writer)
            return true;
        m_writer->flush();
        return m_writer->drain();
    }
    bool failed() const { return m_writer && m_writer->failed(); }

    // Makes the written bytes durable and takes no more; false when that, or
    // any write before, failed. The descriptor, and with it the lock, stays
    // until the device goes, so the finished part is not taken for a stale one.
    bool finish() {
        Ending ending = endWrites();
        return ending.syncAndClose();
    }

    // What a part's sync needs once the device takes no more writes: the
    // writer, to wait for the last bytes, and a second descriptor of the part,
    // which shares the lock, so a sync that outlives the device keeps the part
    // held until it is done.
    struct Ending {
        int fd = -1;
        std::shared_ptr<PartWriter> writer;
        bool syncAndClose() {
            const bool written = fd >= 0 && (!writer || writer->drain());
            const bool ok = written && ::fsync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
            fd = -1;
            writer.reset();
            return ok;
        }
    };
    Ending endWrites() {
        Ending ending;
        if (m_fd < 0 || !QIODevice::isOpen())
            return ending;
        QIODevice::close();
        m_ended = true;
        if (m_writer)
            m_writer->flush();
        ending.writer = m_writer;
        ending.fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        return ending;
    }

    char* room(qint64 want, qint64* size) override {
        if (!QIODevice::isOpen() || !startWriter())
            return nullptr;
        char* at = m_writer->room(want, size);
        if (!at)
            setErrorString(QString::fromLocal8Bit(std::strerror(m_writer->error())));
        return at;
    }
    bool filled(qint64 n) override {
        if (!m_writer)
            return false;
        if (!m_writer->filled(n)) {
            setErrorString(QString::fromLocal8Bit(std::strerror(m_writer->error())));
            return false;
        }
        m_written += n;
        return true;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        if (!startWriter())
            return -1;
        if (!m_writer->push(data, length)) {
            setErrorString(QString::fromLocal8Bit(std::strerror(m_writer->error())));
            return -1;
        }
        m_written += length;
        return length;
    }

private:
    bool startWriter() {
        if (m_fd < 0)
            return false;
        if (!m_writer) {
            m_writer = std::make_shared<PartWriter>(m_fd, m_written);
            // Told on the writer's thread; the device hears it on its own.
            m_writer->setNotify([this] {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        const qint64 written = m_writer->reported();
                        // Pieces gathered while the writer was busy go as
                        // soon as it waits, even when no more arrive.
                        m_writer->flushIfIdle();
                        emit bytesWritten(written);
                    },
                    Qt::QueuedConnection);
            });
        }
        return true;
    }

    int m_fd = -1;
    qint64 m_written = 0;
    bool m_ended = false;
    std::shared_ptr<PartWriter> m_writer;
};

PartFile::PartFile(QString targetPath) : m_target(std::move(targetPath)) {}

PartFile::~PartFile() {
    if (!m_committed)
        discard();
}

QString PartFile::partPath(const QString& targetPath, int slot) {
    const QFileInfo info(targetPath);
    const QString folder = info.absolutePath();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash((folder + QLatin1Char('/') + info.fileName()).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(HashLength));
    const int room = NameLimitBytes - 2 - HashLength - TailRoom;
    QString name = QLatin1Char('.') + fitBytes(info.fileName(), room) + QLatin1Char('.') + hash;
    if (slot > 0)
        name += QLatin1Char('-') + QString::number(slot);
    return folder + QLatin1Char('/') + name + PartSuffix;
}

bool PartFile::isHeld(const QString& targetPath) {
    const QByteArray path = local(partPath(targetPath));
    if (::access(path.constData(), F_OK) != 0)
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

int PartFile::removeStaleParts(const QString& targetPath) {
    int removed = 0;
    for (int slot = 0; slot < Slots; ++slot) {
        if (PartFileLocks::removeUnheld(partPath(targetPath, slot), false))
            ++removed;
    }
    return removed;
}

QString PartFile::resumePath(const QString& partPath) {
    QString path = partPath;
    if (path.endsWith(PartSuffix))
        path.chop(PartSuffix.size());
    return path + QStringLiteral(".resume");
}

namespace {

// The remembered facts: three lines, address, validator, total.
bool readFacts(const QString& path, PartFile::ResumeFacts* facts) {
    QFile file;
    if (!OpenRegularFile(file, path) || file.size() > 64 * 1024)
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 3)
        return false;
    facts->address = QString::fromUtf8(lines.at(0));
    facts->validator = lines.at(1);
    facts->total = lines.at(2).trimmed().toLongLong();
    return facts->isValid();
}

} // namespace

qint64 PartFile::peekResume(const QString& targetPath, const QString& address, ResumeFacts* facts) {
    *facts = {};
    const QString path = partPath(targetPath);
    ResumeFacts found;
    if (!readFacts(resumePath(path), &found) || found.address != address)
        return 0;
    const qint64 have = QFileInfo(path).size();
    if (have <= 0 || have >= found.total)
        return 0;
    *facts = found;
    return have;
}

qint64 PartFile::openToResume(const QString& address, ResumeFacts* facts) {
    discard();
    *facts = {};
    const QString path = partPath(m_target);
    const int fd = PartFileLocks::lockUnheld(path);
    if (fd < 0)
        return 0;
    ResumeFacts found;
    const off_t have = ::lseek(fd, 0, SEEK_END);
    if (!readFacts(resumePath(path), &found) || found.address != address || have <= 0 ||
        have >= found.total) {
        ::close(fd);
        return 0;
    }
    m_device = std::make_unique<Device>(fd, have);
    m_path = path;
    m_committed = false;
    m_resumable = true;
    *facts = found;
    return have;
}

bool PartFile::restart() {
    if (!isOpen())
        return false;
    ::unlink(local(resumePath(m_path)).constData());
    m_resumable = false;
    return m_device->restart();
}

bool PartFile::setResumable(const ResumeFacts& facts) {
    if (!isOpen() || !facts.isValid() || facts.address.contains(QLatin1Char('\n')) ||
        facts.validator.contains('\n'))
        return false;
    // Written whole under a temporary name first: a part never remembers half
    // of its facts.
    const QString path = resumePath(m_path);
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = facts.address.toUtf8() + '\n' + facts.validator + '\n' +
                            QByteArray::number(facts.total) + '\n';
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    if (!written || ::rename(local(file.fileName()).constData(), local(path).constData()) != 0) {
        file.remove();
        return false;
    }
    m_resumable = true;
    return true;
}

void PartFile::keep() {
    if (!m_resumable || m_path.isEmpty() || m_committed) {
        discard();
        return;
    }
    if (m_device && m_device->isOpen())
        m_device->finish(); // what arrived is made durable; failures only cost a resume
    m_device.reset();       // releases the lock: the next transfer may take it
    m_path.clear();
    m_resumable = false;
}

bool PartFile::open() {
    discard();
    using PartFileLocks::Created;
    for (int slot = 0; slot < Slots; ++slot) {
        const QString path = partPath(m_target, slot);
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            int fd = -1;
            const Created created = PartFileLocks::create(path, fd);
            if (created == Created::Failed)
                return false;
            if (created == Created::Ok) {
                // Facts beside no part belong to no answer this part will hold.
                ::unlink(local(resumePath(path)).constData());
                m_device = std::make_unique<Device>(fd);
                m_path = path;
                m_committed = false;
                return true;
            }
            // A part nobody holds is left over from a killed process, or kept
            // for a resume that this transfer replaces; one a live transfer
            // holds makes the next name the one to try.
            if (created == Created::Taken && !PartFileLocks::removeUnheld(path, false))
                break;
        }
    }
    return false;
}

bool PartFile::isOpen() const {
    return m_device && m_device->isOpen();
}

QIODevice* PartFile::device() {
    return m_device.get();
}

QString PartFile::path() const {
    return m_path;
}

qint64 PartFile::size() const {
    if (m_device && m_device->isOpen())
        return m_device->size();
    return m_path.isEmpty() ? 0 : QFileInfo(m_path).size();
}

bool PartFile::finish() {
    return m_device && m_device->isOpen() && m_device->finish();
}

void PartFile::finishThen(QObject* context, std::function<void(bool)> done) {
    auto ending = std::make_shared<Device::Ending>();
    if (m_device && m_device->isOpen())
        *ending = m_device->endWrites();
    if (ending->fd < 0) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // The last bytes, their sync and the writer's end all happen there.
    runOffThread(
        context, [ending] { return ending->syncAndClose(); }, std::move(done));
}

bool PartFile::finishWaiting() {
    if (!m_device || !m_device->isOpen())
        return false;
    auto ending = std::make_shared<Device::Ending>(m_device->endWrites());
    return waitOffThread([ending] { return ending->syncAndClose(); });
}

bool PartFile::waitForWrites() {
    return m_device && m_device->waitForBytesWritten(-1) && !m_device->failed();
}

bool PartFile::placeAt(const QString& finalPath) {
    if (m_path.isEmpty() || !m_device || isOpen())
        return false;
    // The facts go before the part leaves its name, so that none stay beside
    // no part (PartFileLocks::removeHeld); a part whose rename fails is no
    // longer resumable.
    ::unlink(local(resumePath(m_path)).constData());
    m_resumable = false;
    if (::rename(local(m_path).constData(), local(finalPath).constData()) != 0)
        return false;
    m_committed = true;
    m_path.clear();
    m_device.reset();
    return true;
}

// The part's bytes were synced before; without the folder's sync a power cut
// could still take the new name back after the row said "finished".
bool PartFile::commitTo(const QString& finalPath) {
    if (!placeAt(finalPath))
        return false;
    SyncFolder(QFileInfo(finalPath).absolutePath());
    return true;
}

void PartFile::commitThen(const QString& finalPath, QObject* context,
                          std::function<void(bool)> done) {
    if (!placeAt(finalPath)) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    const QString folder = QFileInfo(finalPath).absolutePath();
    runOffThread(
        context,
        [folder] {
            SyncFolder(folder);
            return true;
        },
        std::move(done));
}

bool PartFile::commitWaiting(const QString& finalPath) {
    if (!placeAt(finalPath))
        return false;
    const QString folder = QFileInfo(finalPath).absolutePath();
    return waitOffThread([folder] {
        SyncFolder(folder);
        return true;
    });
}

void PartFile::discard() {
    // Removed while the lock is still held: once it is released, the name may
    // soon be another writer's part.
    if (m_device && !m_path.isEmpty() && !m_committed)
        PartFileLocks::removeHeld(m_path);
    m_device.reset(); // closes the descriptor and releases the lock
    m_path.clear();
    m_resumable = false;
}
