// Moves the calling process into a network and mount namespace of its own: only a loopback
// interface exists there (brought up here), and the given file becomes /etc/hosts, so names
// resolve as the test decides and nothing can leave the machine. Without root it makes an
// unprivileged user namespace as well, mapping the caller to root inside it.
//
// Where / is not a mount point (a chroot), / is first bound onto itself inside the new mount
// namespace, when that cannot reach the caller's mounts (root_mount.h).
//
// The process stays in the namespaces for the rest of its life; children inherit them. Call it
// while the process has a single thread (an unprivileged user namespace requires that).
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "realpeer/root_mount.h"

namespace tavrel::test {

namespace detail {

inline std::string failure(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

inline bool writeWholeFile(const char *path, const std::string &text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

inline bool copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in.good() && out.good();
}

// Maps the caller's user and group to root inside a new user namespace.
inline std::string mapCallerToRoot(uid_t uid, gid_t gid) {
    if (!writeWholeFile("/proc/self/setgroups", "deny"))
        return failure("writing /proc/self/setgroups");
    if (!writeWholeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"))
        return failure("writing /proc/self/uid_map");
    if (!writeWholeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return failure("writing /proc/self/gid_map");
    return "";
}

inline std::string bringLoopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = failure("reading the flags of lo");
    } else {
        request.ifr_flags |= IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            error = failure("bringing lo up");
    }
    ::close(fd);
    return error;
}

// Puts `hostsFile` at /etc/hosts inside the namespace: bind-mounted over the file where there
// is one; where there is none (a minimal chroot), on an overlay of /etc whose upper layer lives
// on a private tmpfs mounted on `scratch` and detached again, so it vanishes with the namespace.
inline std::string placeHostsFile(const std::string &hostsFile, const std::string &scratch) {
    if (::access("/etc/hosts", F_OK) == 0) {
        if (::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            return failure("bind-mounting " + hostsFile + " on /etc/hosts");
        return "";
    }
    if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return failure("mounting a tmpfs on " + scratch);
    const std::string upper = scratch + "/upper", work = scratch + "/work";
    std::string error;
    if (::mkdir(upper.c_str(), 0755) != 0 || ::mkdir(work.c_str(), 0755) != 0) {
        error = failure("making the overlay's folders");
    } else {
        const std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
        if (::mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
            error = failure("mounting an overlay on /etc");
        else if (!copyFile(hostsFile, "/etc/hosts"))
            error = "cannot write /etc/hosts on the overlay";
    }
    ::umount2(scratch.c_str(), MNT_DETACH);
    return error;
}

}  // namespace detail

// Empty when the process is now inside its own namespaces with `hostsFile` as /etc/hosts;
// otherwise why it is not (the process may then be in a partial state: skip, do not go on).
// `scratch` is an empty folder of the caller's, used only while this runs.
inline std::string enterPrivateNetwork(const std::string &hostsFile, const std::string &scratch) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Decided in the caller's namespace, whose mount table it reads; used only where / turns out
    // not to be a mount point.
    const std::string rootBindLeak = rootBindMightLeak();
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        if (errno != EPERM)
            return detail::failure("unshare of the network and mount namespaces");
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
            return detail::failure(
                "private network namespaces need root or unprivileged user namespaces (a chroot "
                "refuses user namespaces, and so may the kernel's settings); unshare");
        std::string mapped = detail::mapCallerToRoot(uid, gid);
        if (!mapped.empty())
            return mapped;
    }
    // Private propagation first, so the mounts below never reach the caller's namespace. Only a
    // mount point can be made private: where / is none (EINVAL), it becomes one first.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        if (errno != EINVAL)
            return detail::failure("making / private");
        if (!rootBindLeak.empty())
            return rootBindLeak;
        std::string bound = bindRootOntoItself();
        if (!bound.empty())
            return bound;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return detail::failure("making / private after binding it onto itself");
    }
    std::string placed = detail::placeHostsFile(hostsFile, scratch);
    if (!placed.empty())
        return placed;
    return detail::bringLoopbackUp();
}

}  // namespace tavrel::test
