/*
 * Mounts a file system for the time of a test and takes it away again. The constructors choose the
 * way by kind: a direct mount for tmpfs and overlay, a driver program for bindfs, a formatted
 * image file for disk file systems, and a private sshd with sshfs for SFTP. Failures do not throw;
 * they leave a text in m_failure, while m_mounted tells whether there is something to unmount.
 * Loop device, image, server folder and processes are noted in members as soon as they exist, so
 * that unmount() can clear up after a set-up that stopped halfway.
 */
#include "scopedmount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;

namespace {

QString findProgram(const QString &program)
{
    QString executable = QStandardPaths::findExecutable(program);
    // The mkfs tools and losetup often live in these folders, which an ordinary search path may
    // leave out.
    if (executable.isEmpty())
        executable = QStandardPaths::findExecutable(
                program, { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    return executable;
}

QString notInstalled(const QString &program)
{
    return program + QStringLiteral(" is not installed (tools/install-deps installs it)");
}

// Runs a command to its end; on failure returns what it said. Its output
// goes to a file, not a pipe: a FUSE driver that goes on in the background
// must not die writing to a pipe that nobody reads any more.
QString run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    const QString executable = findProgram(program);
    if (executable.isEmpty())
        return notInstalled(program);
    QTemporaryFile log;
    if (!log.open())
        return QStringLiteral("cannot make a log file for ") + program;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(log.fileName());
    process.setStandardErrorFile(log.fileName(), QIODevice::Append);
    process.start(executable, arguments);
    const bool finished = process.waitForFinished(60000);
    // The process opened the file by name, so this handle still stands at the start and reads
    // everything.
    const QByteArray said = log.readAll();
    // Handed over even when the command failed, so a caller must look at the result first.
    // Trimming turns the line that losetup prints into a plain device path.
    if (output)
        *output = said.trimmed();
    // The exit code alone is not enough: a crash shows in the exit status, and a command still
    // running after 60 s has neither.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(said);
    return {};
}

// Starts a long-running program with its output in logPath.
pid_t spawn(const QString &program, const QStringList &arguments, const QByteArray &logPath)
{
    const QByteArray executable = QFile::encodeName(findProgram(program));
    if (executable.isEmpty())
        return -1;
    // argv points into these arrays, so the list must stay unchanged and alive until posix_spawn()
    // has returned.
    QList<QByteArray> words { executable };
    for (const QString &argument : arguments)
        words.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    // The null pointer marks the end of the arguments for the new program.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must come after descriptor 1 is opened; the other way round, errors would go to the test's
    // own output instead of the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn() returns its error instead of setting errno. The pid is reset because its value
    // after a failure is unspecified.
    if (posix_spawn(&pid, executable.constData(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool hasExited(pid_t pid)
{
    int status = 0;
    // Also collects the ended process, after which its pid may be given to another one. So once
    // this has returned true, the pid must not be signalled or waited for again.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Waits up to `tries` × 50 ms for a started process to be ready; a process
// that ends meanwhile is forgotten (-1).
void waitUntilReady(pid_t &process, int tries, const std::function<bool()> &ready)
{
    // A pid of -1 from a failed spawn() skips the loop. After a timeout the pid stays positive, so
    // callers must test for readiness themselves.
    for (int i = 0; i < tries && process > 0 && !ready(); ++i) {
        if (hasExited(process)) {
            process = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Asks a process of ours to end, and makes sure that it has.
void stop(pid_t pid, int signal)
{
    // A process that has already ended is collected here and gets no signal.
    if (pid <= 0 || hasExited(pid))
        return;
    ::kill(pid, signal);
    // Gives the process about 5 s to end in good order before SIGKILL; the waitpid() after that
    // blocks until it is gone.
    for (int i = 0; i < 100; ++i) {
        if (hasExited(pid))
            return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Reads the kernel's mount table instead of touching the path, so a driver that does not answer
// cannot block the check.
bool isMountPoint(const QByteArray &path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // In a line such as "29 1 0:26 / /tmp/m rw" field 4 is /tmp/m. The comparison is by bytes,
        // so a trailing slash or a path through a link does not match.
        if (fields.size() > 4 && fields[4] == path)
            return true;
    }
    return false;
}

// A local TCP port that nothing listens on now.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    // The address is zeroed, so the port asked for is 0 and the kernel picks a free one;
    // getsockname() then tells which. A failure leaves -1.
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// Makes a real connection and drops it at once, which succeeds as soon as a server listens on the
// port.
bool accepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected
            = ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(s);
    return connected;
}

QString logOf(const QByteArray &path)
{
    QFile log(QFile::decodeName(path));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().trimmed())
                                         : QString();
}

} // namespace

// What source means depends on the kind: the folder to mirror for bindfs, the parent of the layers
// for overlay, the folder to serve for SFTP. The options and setUp are used for the two tmpfs
// kinds. The mount point must exist already.
ScopedMount::ScopedMount(Kind kind, const QByteArray &mountPoint, const QByteArray &options,
                         const QByteArray &source, const std::function<void()> &setUp)
    : m_mountPoint(mountPoint)
{
    if (::geteuid() != 0) {
        m_failure = QStringLiteral("mounting needs root (CI runs as root)");
        return;
    }
    const QString point = QString::fromLocal8Bit(mountPoint);
    switch (kind) {
    case Tmpfs:
    case ReadOnlyTmpfs:
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_failure = QStringLiteral("tmpfs mount refused: ")
                    + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        m_mounted = true;
        // Runs while the mount is still writable, which is the one chance to put files on a
        // read-only one.
        if (setUp)
            setUp();
        // If this fails, m_mounted stays true beside the failure text, so the writable mount is
        // still removed at the end.
        if (kind == ReadOnlyTmpfs
            && ::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                       options.constData())
                    != 0)
            m_failure = QStringLiteral("read-only remount refused");
        return;
    case Bindfs:
        m_failure = run(
                QStringLiteral("bindfs"),
                { QStringLiteral("--no-allow-other"), QString::fromLocal8Bit(source), point });
        m_mounted = m_failure.isEmpty();
        return;
    case Overlay: {
        const QByteArray lower = source + "/lower", upper = source + "/upper",
                         work = source + "/work";
        // Results are ignored because the folders may exist already, for example a lower layer
        // that the test has filled.
        for (const QByteArray &folder : { lower, upper, work })
            ::mkdir(folder.constData(), 0755);
        const QByteArray data = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
        if (::mount("overlay", mountPoint.constData(), "overlay", 0, data.constData()) != 0) {
            m_failure = QStringLiteral("overlay mount refused: ")
                    + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        m_mounted = true;
        return;
    }
    case Sftp:
        mountSftp(source);
        return;
    default:
        // 128 MiB and no label; the other constructor lets the caller choose both.
        mountImage(kind, 128, {});
        return;
    }
}

ScopedMount::ScopedMount(Kind kind, int imageMiB, const QByteArray &mountPoint,
                         const QByteArray &label)
    : m_mountPoint(mountPoint)
{
    if (::geteuid() != 0) {
        m_failure = QStringLiteral("mounting needs root (CI runs as root)");
        return;
    }
    mountImage(kind, imageMiB, label);
}

// Works in three steps: make the image file, format it, mount it. Each failure ends the work with
// a text in m_failure, and what was made so far stays noted for unmount().
void ScopedMount::mountImage(Kind kind, int imageMiB, const QByteArray &label)
{
    const QString point = QString::fromLocal8Bit(m_mountPoint);
    // Lies beside the mount point, not in it, where the mount would hide it: /tmp/m gets
    // /tmp/m.img.
    m_image = m_mountPoint + ".img";
    const QString image = QString::fromLocal8Bit(m_image);
    {
        QFile file(image);
        // Widened before the shift, since 2048 MiB and more would overflow an int. 128 gives
        // 134217728 bytes, which take up hardly any disk space until they are written.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(imageMiB) << 20)) {
            m_failure = QStringLiteral("cannot make the image file");
            return;
        }
    }
    const QString name = QString::fromLocal8Bit(label);
    // Adds the label option if there is a label, then the image, which has to come last: -q with
    // label CARD becomes -q -L CARD and the image path. mkfs.vfat calls this option -n.
    const auto labelled = [&](const char *option, QStringList arguments) {
        if (!name.isEmpty())
            arguments << QString::fromLatin1(option) << name;
        return arguments << image;
    };
    bool fuseDriver = false;
    switch (kind) {
    case Btrfs:
        m_failure = run(QStringLiteral("mkfs.btrfs"), labelled("-L", { QStringLiteral("-q") }));
        break;
    case Ext4:
        m_failure = run(QStringLiteral("mkfs.ext4"),
                        labelled("-L", { QStringLiteral("-q"), QStringLiteral("-F") }));
        break;
    case Xfs:
        m_failure = run(QStringLiteral("mkfs.xfs"),
                        labelled("-L", { QStringLiteral("-q"), QStringLiteral("-f") }));
        break;
    case Exfat:
        m_failure = run(QStringLiteral("mkfs.exfat"), labelled("-L", {}));
        fuseDriver = true;
        break;
    case Fat32:
        m_failure = run(QStringLiteral("mkfs.vfat"),
                        labelled("-n", { QStringLiteral("-F"), QStringLiteral("32") }));
        fuseDriver = true;
        break;
    case Ntfs:
        m_failure = run(QStringLiteral("mkntfs"),
                        labelled("-L", { QStringLiteral("-F"), QStringLiteral("-Q") }));
        fuseDriver = true;
        break;
    default:
        m_failure = QStringLiteral("not a file system made on an image");
        return;
    }
    if (!m_failure.isEmpty())
        return;
    // Checked here so that a container without the device gets a clear reason instead of a
    // driver's error.
    if (fuseDriver && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_failure = QStringLiteral("no usable /dev/fuse here");
        return;
    }

    switch (kind) {
    case Exfat:
    case Ntfs: {
        // On a block device, as a card or a disk would be (mounted as fuseblk).
        m_failure = run(QStringLiteral("losetup"),
                        { QStringLiteral("-f"), QStringLiteral("--show"), image }, &m_loopDevice);
        if (!m_failure.isEmpty()) {
            // run() has stored the error output here; left in place, unmount() would take it for a
            // device to detach.
            m_loopDevice.clear();
            m_failure = QStringLiteral("no loop device: ") + m_failure;
            return;
        }
        const QString device = QString::fromLocal8Bit(m_loopDevice);
        m_failure = kind == Exfat ? run(QStringLiteral("mount.exfat-fuse"), { device, point })
                                  : run(QStringLiteral("ntfs-3g"), { device, point });
        break;
    }
    case Fat32:
        // Reads the image file directly, so m_loopDevice stays empty and mountAgain() refuses this
        // kind.
        m_failure = run(QStringLiteral("fusefat"),
                        { QStringLiteral("-o"), QStringLiteral("rw+"), image, point });
        break;
    default:
        // With the loop option, mount sets up the loop device itself and it is freed on
        // unmounting, so there is none to note.
        m_failure = run(QStringLiteral("mount"),
                        { QStringLiteral("-o"), QStringLiteral("loop"), image, point });
        break;
    }
    m_mounted = m_failure.isEmpty();
}

// Serves a local folder through an sshd of its own and mounts it with sshfs. The order is fixed:
// keys and configuration come before the server, and the server must accept connections before
// sshfs starts.
void ScopedMount::mountSftp(const QByteArray &served)
{
    QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/velnix-sshd-XXXXXX";
    // Replaces the X's in place, so folder holds the real name afterwards. The member is set after
    // that, so a failure leaves nothing to delete.
    if (!::mkdtemp(folder.data())) {
        m_failure = QStringLiteral("cannot make a folder for sshd");
        return;
    }
    m_serverFolder = folder;
    const QString keys = QString::fromLocal8Bit(folder);
    // The host key identifies the server; the user key is what sshfs logs in with.
    for (const char *key : { "host", "user" }) {
        m_failure = run(QStringLiteral("ssh-keygen"),
                        { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                          QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                          keys + u'/' + QLatin1String(key) });
        if (!m_failure.isEmpty())
            return;
    }
    // The public half of the user key becomes the whole list of keys that may log in.
    if (!QFile::copy(keys + QStringLiteral("/user.pub"), keys + QStringLiteral("/authorized"))) {
        m_failure = QStringLiteral("cannot write the authorized key");
        return;
    }
    // sshd refuses to start without its privilege separation folder.
    ::mkdir("/run/sshd", 0755);

    const int port = freePort();
    // Listens on the loopback address alone and accepts nothing but keys. The SFTP server runs
    // inside sshd, so no separate server program has to be found.
    const QByteArray config = "Port " + QByteArray::number(port)
            + "\nListenAddress 127.0.0.1\n"
              "HostKey "
            + folder
            + "/host\n"
              "AuthorizedKeysFile "
            + folder
            + "/authorized\n"
              // The key files lie under /tmp, which anyone may write to.
              "StrictModes no\n"
              "UsePAM no\n"
              "PasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\n"
              "PermitRootLogin prohibit-password\n"
              "PidFile none\n"
              "Subsystem sftp internal-sftp\n";
    QFile configFile(keys + QStringLiteral("/sshd_config"));
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(config) != config.size()) {
        m_failure = QStringLiteral("cannot write the sshd configuration");
        return;
    }
    // Writes out what QFile still buffers; sshd reads the file as soon as it starts.
    configFile.close();

    const QString sshd = QStringLiteral("/usr/sbin/sshd"); // sshd wants its full path
    if (!QFile::exists(sshd)) {
        m_failure = notInstalled(QStringLiteral("sshd (openssh-server)"));
        return;
    }
    // With -D sshd stays in the foreground, so the pid is that of the server itself and stop() can
    // end it. With -e its messages go to the error output and so into the log.
    m_sshd = spawn(sshd,
                   { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                     configFile.fileName() },
                   folder + "/sshd.log");
    waitUntilReady(m_sshd, 100, [&] { return accepts(port); });
    // Both are tested because a server that ran but did not answer within about 5 s still has a
    // positive pid.
    if (m_sshd <= 0 || !accepts(port)) {
        m_failure = QStringLiteral("sshd did not start: ") + logOf(folder + "/sshd.log");
        return;
    }

    if (findProgram(QStringLiteral("sshfs")).isEmpty()) {
        m_failure = notInstalled(QStringLiteral("sshfs"));
        return;
    }
    const passwd *user = ::getpwuid(::geteuid());
    // The constructor got this far as root, which makes that name the fitting fallback if the user
    // table has no entry.
    const QString target = QString::fromLocal8Bit(user ? user->pw_name : "root")
            + QStringLiteral("@127.0.0.1:") + QString::fromLocal8Bit(served);
    // Nothing of the user's own ssh set-up is read or written.
    QString sshOptions = QStringLiteral("IdentityFile=") + keys
            + QStringLiteral("/user,IdentitiesOnly=yes,UserKnownHostsFile=/dev/null,"
                             "GlobalKnownHostsFile=/dev/null,StrictHostKeyChecking=no,"
                             "BatchMode=yes,LogLevel=ERROR");
    // The benchmark routes the connection through a relay that adds latency.
    const QString proxy = qEnvironmentVariable("VELNIX_SSH_PROXY_COMMAND");
    if (!proxy.isEmpty())
        sshOptions += QStringLiteral(",ProxyCommand=") + proxy;
    // With -f sshfs stays in the foreground, so its pid can be watched and stopped. The capital -F
    // names an empty ssh configuration.
    QStringList arguments = { QStringLiteral("-f"),
                              QStringLiteral("-F"),
                              QStringLiteral("/dev/null"),
                              QStringLiteral("-p"),
                              QString::number(port),
                              QStringLiteral("-o"),
                              sshOptions,
                              target,
                              QString::fromLocal8Bit(m_mountPoint) };
    // The benchmark counts the requests sshfs sends, one line each in its log.
    if (qEnvironmentVariableIsSet("VELNIX_SSHFS_DEBUG"))
        arguments.prepend(QStringLiteral("-osshfs_debug"));
    m_sshfs = spawn(QStringLiteral("sshfs"), arguments, folder + "/sshfs.log");
    waitUntilReady(m_sshfs, 200, [&] { return isMountPoint(m_mountPoint); });
    // The mount table decides, not the process: sshfs may be running and still not have mounted
    // within about 10 s.
    m_mounted = isMountPoint(m_mountPoint);
    if (!m_mounted)
        m_failure = QStringLiteral("sshfs did not mount: ") + logOf(folder + "/sshfs.log");
}

// Unmounts the file system and mounts the same image at another place, on request through another
// loop device, as when a card is taken out and put in again. Files on it survive. On success
// m_failure is empty; on failure it tells at which step the work stopped.
bool ScopedMount::mountAgain(Kind kind, const QByteArray &mountPoint, bool freshDevice)
{
    if (!m_mounted || m_loopDevice.isEmpty() || (kind != Exfat && kind != Ntfs)) {
        m_failure = QStringLiteral("only an exFAT or NTFS mount on a loop device mounts again");
        return false;
    }
    // The driver may still be busy with the test's last request.
    bool unmounted = false;
    for (int i = 0; i < 50 && !unmounted; ++i) {
        unmounted = ::umount2(m_mountPoint.constData(), 0) == 0;
        // Waiting helps against EBUSY alone; any other error would come back each time. The loop
        // gives a busy driver about 5 s.
        if (!unmounted && errno != EBUSY)
            break;
        if (!unmounted)
            std::this_thread::sleep_for(100ms);
    }
    if (!unmounted) {
        m_failure = QStringLiteral("cannot unmount: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // From here until the new mount stands there is nothing to unmount, though the device and the
    // image still have to be cleared up.
    m_mounted = false;
    if (freshDevice) {
        // Attached before the old one goes, so that it cannot be the same.
        QByteArray fresh;
        const QString failed = run(
                QStringLiteral("losetup"),
                { QStringLiteral("-f"), QStringLiteral("--show"), QString::fromLocal8Bit(m_image) },
                &fresh);
        // The old device is still noted in m_loopDevice, so unmount() can detach it.
        if (!failed.isEmpty()) {
            m_failure = QStringLiteral("no fresh loop device: ") + failed;
            return false;
        }
        run(QStringLiteral("losetup"),
            { QStringLiteral("-d"), QString::fromLocal8Bit(m_loopDevice) });
        m_loopDevice = fresh;
    }
    // Later unmounting must go to the new place. The image keeps its path beside the first mount
    // point.
    m_mountPoint = mountPoint;
    const QString device = QString::fromLocal8Bit(m_loopDevice);
    const QString point = QString::fromLocal8Bit(mountPoint);
    // The driver that was unmounted lets the device go a moment later.
    for (int i = 0; i < 50; ++i) {
        m_failure = kind == Exfat ? run(QStringLiteral("mount.exfat-fuse"), { device, point })
                                  : run(QStringLiteral("ntfs-3g"), { device, point });
        // The mount table counts as well, in case the driver reported a failure although the mount
        // is there; another try would then mount on top of it.
        if (m_failure.isEmpty() || isMountPoint(mountPoint))
            break;
        std::this_thread::sleep_for(100ms);
    }
    m_mounted = isMountPoint(mountPoint);
    // Drops the text of a last attempt that reported an error although the mount stands.
    if (m_mounted)
        m_failure.clear();
    return m_mounted;
}

// Clears up in the reverse order of the set-up: the mount, then sshfs and the server it talks to,
// then the loop device, the image under it and the server's folder. Steps whose member was not set
// are passed over, so this also works after a failed set-up.
void ScopedMount::unmount()
{
    if (m_mounted) {
        // A moment after a test, a driver may still be busy with its last
        // request; a lazy unmount is the last resort.
        bool done = false;
        for (int i = 0; i < 50 && !done; ++i) {
            done = ::umount2(m_mountPoint.constData(), 0) == 0;
            if (!done && errno != EBUSY)
                break;
            if (!done)
                std::this_thread::sleep_for(100ms);
        }
        // MNT_DETACH takes the mount out of the folder tree at once and lets the kernel finish
        // when the last user is gone. If that is refused too, FUSE's own tool is asked.
        if (!done && ::umount2(m_mountPoint.constData(), MNT_DETACH) != 0)
            run(QStringLiteral("fusermount3"),
                { QStringLiteral("-u"), QString::fromLocal8Bit(m_mountPoint) });
        m_mounted = false;
    }
    stop(m_sshfs, SIGTERM); // ends by itself once unmounted
    stop(m_sshd, SIGTERM);
    // The pids are used up once stop() has collected the processes; a second call must not signal
    // whoever has them now.
    m_sshfs = m_sshd = -1;
    // Detaching a device that a driver still holds frees it when released.
    if (!m_loopDevice.isEmpty())
        run(QStringLiteral("losetup"),
            { QStringLiteral("-d"), QString::fromLocal8Bit(m_loopDevice) });
    if (!m_image.isEmpty())
        ::unlink(m_image.constData());
    // Holds the keys, the configuration and both logs, so it goes after the two processes have
    // ended.
    if (!m_serverFolder.isEmpty())
        QDir(QFile::decodeName(m_serverFolder)).removeRecursively();
}

ScopedMount::~ScopedMount()
{
    unmount();
}
