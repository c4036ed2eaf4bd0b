// Making / a mount point inside a mount namespace of the process's own, where it is none (a
// chroot: its root is a folder of a mount that lies outside it), so that / can be made private.
//
// A new mount namespace starts as a copy of the caller's, and the copy of a shared mount is a
// peer of the original: a mount made on the copy propagates back to the caller. So / is bound
// onto itself only where the mount that holds it is not shared; the decision is taken from the
// caller's mount table, before the namespace is made (rootBindMightLeak).
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tavrel::test {

// The optional fields ("shared:N", "master:N", "propagate_from:N", "unbindable"; empty for a
// private mount) of the line of mount `id` in `mountinfo`, the text of a /proc/PID/mountinfo;
// nullopt when no line is that mount's.
inline std::optional<std::string> propagationFields(const std::string &mountinfo, uint64_t id) {
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        uint64_t lineId = 0;
        if (!(fields >> lineId) || lineId != id)
            continue;
        // Parent, major:minor, root, mount point, mount options; then the optional fields up to
        // the separator "-".
        std::string field;
        for (int skipped = 0; skipped < 5 && fields >> field; ++skipped) {
        }
        std::string optional;
        while (fields >> field && field != "-")
            optional += (optional.empty() ? "" : " ") + field;
        return optional;
    }
    return std::nullopt;
}

// Whether optional fields as propagationFields gives them mark a shared mount.
inline bool isShared(const std::string &fields) {
    std::istringstream tags(fields);
    for (std::string tag; tags >> tag;) {
        if (tag.rfind("shared:", 0) == 0)
            return true;
    }
    return false;
}

namespace detail {

inline std::string wholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace detail

// Empty when a bind mount of / onto itself, in a mount namespace copied from the caller's, cannot
// reach the caller's mounts; otherwise why it could, or why that cannot be told. Call it in the
// caller's namespace. A chroot's own mount table leaves out the mount that holds its root (its
// mount point lies outside the root); that mount is then looked up in init's table, which lists
// it from init's root. Mount ids are unique: a line with its id is that very mount.
inline std::string rootBindMightLeak() {
    struct statx root {};
    if (::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &root) != 0)
        return std::string("the mount that holds / cannot be identified: statx: ") +
               std::strerror(errno);
    if ((root.stx_mask & STATX_MNT_ID) == 0)
        return "the mount that holds / cannot be identified: statx gives no mount id";
    std::optional<std::string> fields;
    for (const char *table : {"/proc/self/mountinfo", "/proc/1/mountinfo"}) {
        fields = propagationFields(detail::wholeFile(table), root.stx_mnt_id);
        if (fields)
            break;
    }
    if (!fields)
        return "/ is not a mount point, and the mount that holds it is in no mount table this "
               "process can read, so a bind mount on / might reach the caller's mounts";
    if (isShared(*fields))
        return "/ is not a mount point, and the mount that holds it is shared (" + *fields +
               "), so a bind mount on / would reach the caller's mounts";
    return "";
}

// Binds / (with every mount below it) onto itself and makes that mount the process's root; the
// working directory is kept. The root would otherwise stay on the mount underneath, so the new
// mount is entered through its own descriptor. Only where rootBindMightLeak() found no leak.
inline std::string bindRootOntoItself() {
    char cwd[PATH_MAX];
    const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    const int tree = ::open_tree(AT_FDCWD, "/", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE);
    if (tree < 0)
        return std::string("copying / to bind it onto itself: ") + std::strerror(errno);
    std::string error;
    if (::move_mount(tree, "", AT_FDCWD, "/", MOVE_MOUNT_F_EMPTY_PATH) != 0)
        error = std::string("binding / onto itself: ") + std::strerror(errno);
    else if (::fchdir(tree) != 0 || ::chroot(".") != 0)
        error = std::string("entering the bind mount of /: ") + std::strerror(errno);
    else if (haveCwd && ::chdir(cwd) != 0)
        error = std::string("returning to ") + cwd + ": " + std::strerror(errno);
    ::close(tree);
    return error;
}

}  // namespace tavrel::test
