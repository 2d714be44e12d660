/*
 * Finds the processes that opened a pseudo-terminal's slave and, when the dialer among them has
 * taken no serial lock file, writes one in its pid and removes it again when it leaves. dialerCame
 * drops the state of any earlier dialer through dialerLeft, takes the first opener found as
 * dialer_, then acts on what lies at lockPath(): nothing gets a new lock, a file whose owner has
 * ended is replaced, and a live owner's file is only reported. openedAgain, called while that
 * dialer has the port, logs openers not yet in named_ and not related to the dialer. dialerLeft,
 * also run by the destructor, deletes only the file this object wrote, and only while it still
 * names dialer_.
 */
#include "dialer_lock.h"

#include "port_holders.h"
#include "uucp_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace v92::lorvex {
namespace {

// The holders that did not get the terminal from another holder: those that opened it.
std::vector<pid_t> openers(const std::vector<pid_t> &holders)
{
    // A holder p is dropped when descendsFrom(p, q) holds for some other holder q; with holders
    // {100, 101} and descendsFrom(101, 100), the result is {100}. An empty list gives an empty
    // one.
    std::vector<pid_t> out;
    for (pid_t p : holders)
        if (std::none_of(holders.begin(), holders.end(), [&](pid_t q) { return q != p && descendsFrom(p, q); }))
            out.push_back(p);
    return out;
}

// The openers of the terminal at `slave`. An open is reported before the descriptor is in its
// process's table, so the one looked for is looked for a few times, a millisecond apart; one
// that never shows is another user's.
std::vector<pid_t> openersOf(const std::string &slave, const std::function<bool(const std::vector<pid_t> &)> &found)
{
    struct stat st {};
    // A slave that cannot be stat'ed yields no openers, and `found` is never asked.
    if (stat(slave.c_str(), &st) != 0)
        return {};
    std::vector<pid_t> who;
    // At most five looks with four 1 ms sleeps between them; if `found` never accepts one, the
    // last look is still returned.
    for (int look = 0; look < 5; ++look) {
        if (look > 0)
            usleep(1000);
        who = openers(processesHolding(st.st_rdev));
        if (found(who))
            break;
    }
    return who;
}

bool related(pid_t a, pid_t b) { return descendsFrom(a, b) || descendsFrom(b, a); }

std::string listed(const std::vector<pid_t> &pids)
{
    std::string text;
    // Joins the descriptions as "A", "A and B" or "A, B and C"; an empty list gives an empty
    // string.
    for (size_t i = 0; i < pids.size(); ++i)
        text += (i == 0 ? "" : i + 1 == pids.size() ? " and " : ", ") + describeProcess(pids[i]);
    return text;
}

} // namespace

DialerLock::DialerLock(const std::string &link, LogFn log) : log_(std::move(log))
{
    // Only the last path part names the lock: "/x/v92desk/modem" gives "LCK..modem", and a link
    // with no slash is used whole.
    const size_t slash = link.rfind('/');
    name_ = "LCK.." + (slash == std::string::npos ? link : link.substr(slash + 1));
}

DialerLock::~DialerLock() { dialerLeft(); }

// An empty dir_ falls back to defaultLockDir(), so setLockDir("") restores the default.
std::string DialerLock::lockPath() const { return (dir_.empty() ? defaultLockDir() : dir_) + "/" + name_; }

void DialerLock::dialerCame(const std::string &slave)
{
    // Clears the previous dialer first, so its lock, if this object wrote it, is removed before
    // the new one is looked for.
    dialerLeft();
    const std::vector<pid_t> who = openersOf(slave, [](const std::vector<pid_t> &w) { return !w.empty(); });
    named_ = who;
    // With several openers, the order processesHolding reports them in decides which one counts as
    // the dialer.
    dialer_ = who.empty() ? 0 : who.front();
    if (who.size() > 1)
        log(listed(who) + " opened the port at once: they share the line (a program that takes no lock file is " +
            "not held back by one, the superuser not by exclusive mode)");
    const std::string path = lockPath();
    struct stat st {};
    // lstat, so a symbolic link at the lock path counts as an existing file instead of being
    // followed.
    if (lstat(path.c_str(), &st) != 0) {
        if (dialer_)
            return lockFor(dialer_, false);
        return log("a dialer opened the port; its process is another user's (root's?), which this service cannot " +
            std::string("see, so no lock file names it: a second dialer of root's is not held back"));
    }
    std::string why;
    // A zero owner comes with its reason in `why`, and the file is then never touched.
    const pid_t owner = lockOwner(path, why);
    if (owner == 0)
        return log(why + "; left as it is");
    // A live owner's file is never changed or removed; the three cases below differ only in what
    // they log.
    if (processAlive(owner)) {
        if (!dialer_)
            return log(path + " names " + describeProcess(owner) + "; the dialer's own process is another user's, " +
                "which this service cannot see");
        if (related(owner, dialer_))
            return log("the dialer, " + describeProcess(dialer_) + ", holds the lock " + path);
        return log(path + " names " + describeProcess(owner) + ", which does not have the port open; the dialer, " +
            describeProcess(dialer_) + ", took no lock of its own");
    }
    // Left by a process that has ended: taken over, as a dialer following the convention would.
    if (dialer_)
        return lockFor(dialer_, true);
    log(path + " names " + describeProcess(owner) + ", which has ended; the dialer's own process is another " +
        "user's, which this service cannot see");
}

void DialerLock::lockFor(pid_t pid, bool replacing)
{
    // When replacing, the temporary name carries this service's pid; any leftover of it is
    // unlinked first so createLock starts on no file.
    const std::string path = lockPath();
    std::string why;
    if (replacing) {
        // Written beside it and renamed over it: a dialer looking meanwhile finds one or the other.
        const std::string temp = path + ".new" + std::to_string(getpid());
        unlink(temp.c_str());
        if (!createLock(temp, pid, why) || rename(temp.c_str(), path.c_str()) != 0) {
            // An empty `why` means createLock succeeded and rename failed, so errno still holds
            // rename's error.
            if (why.empty())
                why = "cannot replace the stale lock file " + path + ": " + std::strerror(errno);
            unlink(temp.c_str());
            return log(why);
        }
    } else if (!createLock(path, pid, why)) {
        return log(why);
    }
    struct stat st {};
    // The inode lets dialerLeft tell this file from one another dialer put in its place; if lstat
    // fails, written_ stays false and this object never deletes the file.
    if (lstat(path.c_str(), &st) == 0) {
        written_ = true;
        writtenIno_ = st.st_ino;
    }
    log("the dialer, " + describeProcess(pid) + ", took no lock: " + path + " now names it, so that dialers that " +
        "follow the convention, root's too, leave the line to it");
}

void DialerLock::openedAgain(const std::string &slave, bool seen)
{
    // With no dialer_ (0), only membership in named_ makes a process known.
    auto isNew = [this](pid_t p) {
        return std::find(named_.begin(), named_.end(), p) == named_.end() && !(dialer_ && related(p, dialer_));
    };
    std::vector<pid_t> newcomers =
        openersOf(slave, [&](const std::vector<pid_t> &w) { return std::any_of(w.begin(), w.end(), isNew); });
    newcomers.erase(
        std::remove_if(newcomers.begin(), newcomers.end(), [&](pid_t p) { return !isNew(p); }), newcomers.end());
    if (!newcomers.empty()) {
        // Appended so that a later call does not name the same process twice.
        named_.insert(named_.end(), newcomers.begin(), newcomers.end());
        return log(listed(newcomers) + " opened the port beside the dialer" +
            (dialer_ ? ", " + describeProcess(dialer_) : std::string()) + ": they share the line (" +
            (newcomers.size() > 1 ? "they take" : "it takes") +
            " no lock file, or the superuser passes exclusive mode)");
    }
    if (!seen || named_.size() > 1)
        return; // only our own open, or the opener was named as it came
    log("the port was opened once more: by the dialer itself, or by another user's process (root's?), which this " +
        std::string("service cannot see and exclusive mode does not stop; such a process shares the line"));
}

void DialerLock::dialerLeft()
{
    if (written_) {
        // Ours only while it is the file we wrote and still names the dialer.
        const std::string path = lockPath();
        struct stat st {};
        std::string why;
        // All three must hold: the file exists, it is the inode written, and it still names
        // dialer_; otherwise it belongs to someone else and stays.
        if (lstat(path.c_str(), &st) == 0 && st.st_ino == writtenIno_ && lockOwner(path, why) == dialer_)
            unlink(path.c_str());
    }
    // State is reset whether or not the file was removed.
    written_ = false;
    writtenIno_ = 0;
    dialer_ = 0;
    named_.clear();
}

} // namespace v92::lorvex
