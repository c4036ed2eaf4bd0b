// Reading a mount's propagation from a mount table: whether a bind mount of / made in a copied
// mount namespace could reach the caller's mounts (realpeer/root_mount.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "realpeer/root_mount.h"

namespace tavrel::test {
namespace {

// Lines in /proc/PID/mountinfo's form.
const std::string kMountTable =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "29 1 254:1 / /srv rw,relatime shared:1 - ext4 /dev/vdb rw\n"
    "30 29 254:1 /x /srv/x rw master:1 - ext4 /dev/vdb rw\n"
    "31 29 254:1 /y /srv/y rw shared:7 master:1 - ext4 /dev/vdb rw\n"
    "2 28 0:30 / /mnt/28 rw unbindable - tmpfs tmpfs rw\n"
    "280 28 0:31 / /mnt/shared:9 rw - tmpfs tmpfs rw\n";

struct PropagationCase {
    uint64_t id;
    std::optional<std::string> fields;
    bool shared;
};

TEST(RootMount, ReadsTheOptionalFieldsOfTheMountWithTheGivenId) {
    const std::vector<PropagationCase> cases = {
        {28, "", false},                  // private
        {29, "shared:1", true},           // shared
        {30, "master:1", false},          // a slave: receives, sends nothing
        {31, "shared:7 master:1", true},  // a shared slave
        {2, "unbindable", false},         // an id that begins other ids (22, 28)
        {280, "", false},                 // a mount point that reads like a tag
        {3, std::nullopt, false},         // no such mount
    };
    for (const PropagationCase &row : cases) {
        SCOPED_TRACE("mount " + std::to_string(row.id));
        std::optional<std::string> fields = propagationFields(kMountTable, row.id);
        EXPECT_EQ(fields, row.fields);
        if (fields) {
            EXPECT_EQ(isShared(*fields), row.shared);
        }
    }
}

}  // namespace
}  // namespace tavrel::test
