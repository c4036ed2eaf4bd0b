// Moves the calling process into a network and mount namespace of its own: only a loopback
// interface exists there (brought up here), and the given file is bind-mounted over /etc/hosts,
// so names resolve as the test decides and nothing can leave the machine. Without root it tries
// an unprivileged user namespace first, mapping the caller to root inside it.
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
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

}  // namespace detail

// Empty when the process is now inside its own namespaces with `hostsFile` as /etc/hosts;
// otherwise why it is not (the process may then be in a partial state: skip, do not go on).
inline std::string enterPrivateNetwork(const std::string &hostsFile) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        if (errno != EPERM)
            return detail::failure("unshare of the network and mount namespaces");
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
            return detail::failure(
                "private network namespaces need root or unprivileged user namespaces; unshare");
        std::string mapped = detail::mapCallerToRoot(uid, gid);
        if (!mapped.empty())
            return mapped;
    }
    // Private propagation first, so the bind mount below never reaches the caller's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return detail::failure("making / private");
    if (::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return detail::failure("bind-mounting " + hostsFile + " on /etc/hosts");
    return detail::bringLoopbackUp();
}

}  // namespace tavrel::test
