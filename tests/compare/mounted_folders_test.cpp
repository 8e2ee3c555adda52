// The mount list a user picks a drive from, and the pseudo file systems it shares with the walk:
// a file system is left out of the one exactly where the other skips it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "named_cases.h"
#include "platform.h"

namespace veltrane {
namespace {

using test::PrintTo;

struct TMountTable {
  const char* Name;
  std::string Table;
  std::vector<std::string> Folders;
};

// A mount of each type at /mnt/<type>, with one folder that holds files beside them.
std::string MountsOfEachType(std::initializer_list<const char*> types) {
  std::string table;
  for (const char* type : types) {
    table += std::string("none /mnt/") + type + " " + type + " rw 0 0\n";
  }
  return table + "/dev/sdb1 /mnt/data ext4 rw 0 0\n";
}

class ParseMountsTest : public testing::TestWithParam<TMountTable> {};

TEST_P(ParseMountsTest, KeepsTheFoldersAUserWouldPick) {
  EXPECT_EQ(ParseMounts(GetParam().Table), GetParam().Folders);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ParseMountsTest,
    testing::Values(
        TMountTable{"PseudoFileSystemsLeftOut",
                    "proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n/dev/sda1 / ext4 rw 0 0\n"
                    "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\ndevpts /dev/pts devpts rw 0 0\n",
                    {"/"}},
        TMountTable{
            "PseudoFileSystemsLeftOutWhereverTheyAreMounted",
            MountsOfEachType({"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs",
                              "tracefs", "securityfs", "pstore", "bpf", "configfs", "fusectl",
                              "mqueue", "hugetlbfs", "binfmt_misc", "autofs"}),
            {"/mnt/data"}},
        TMountTable{
            "SecurityFirmwareNamespaceAndRpcFileSystemsAndTheDocumentPortalLeftOut",
            MountsOfEachType({"efivarfs", "nsfs", "selinuxfs", "rpc_pipefs", "fuse.portal"}),
            {"/mnt/data"}},
        TMountTable{"OtherFuseMountsKept",
                    "sshfs#ann@host: /mnt/host fuse.sshfs rw 0 0\n"
                    "/dev/sdc1 /mnt/usb fuseblk rw 0 0\n",
                    {"/mnt/host", "/mnt/usb"}},
        TMountTable{"SystemPlacesLeftOutMediaKept",
                    "tmpfs /run tmpfs rw 0 0\ntmpfs /dev/shm tmpfs rw 0 0\n"
                    "/dev/sdb1 /run/media/ann/USB vfat rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n",
                    {"/run/media/ann/USB", "/tmp"}},
        TMountTable{"EscapesDecodedRootFirstDuplicatesOnce",
                    "/dev/sdc1 /mnt/My\\040Disk ext4 rw 0 0\n/dev/sda1 / ext4 rw 0 0\n"
                    "/dev/sdd1 /home xfs rw 0 0\n/dev/sdd1 /home xfs rw 0 0\n",
                    {"/", "/home", "/mnt/My Disk"}},
        TMountTable{"MalformedLinesSkipped", "garbage\n\n/dev/x /data\n", {}}),
    [](const testing::TestParamInfo<TMountTable>& test) { return std::string(test.param.Name); });

// Every file system mounted here, by its mount point where no later mount hides it: the walk
// skips it (by the type statfs reports, or the mount table's name where that type does not tell)
// exactly where the mount list leaves its type out. autofs is passed over: looking at its mount
// point mounts what it stands for.
TEST(MountedFolders, TheWalkSkipsExactlyTheFileSystemsTheMountListLeavesOut) {
  std::ifstream table("/proc/self/mountinfo");
  ASSERT_TRUE(table) << "every Linux system has a mount table";
  std::string line;
  int checked = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos || mountPoint.find('\\') != std::string::npos) {
      continue;
    }
    std::string type;
    std::istringstream(line.substr(separator + 3)) >> type;
    struct stat st;
    unsigned major = 0;
    unsigned minor = 0;
    if (type == "autofs" || std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2 ||
        stat(mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_dev != makedev(major, minor)) {
      continue;
    }
    const bool listed = !ParseMounts("none /mnt/probe " + type + " rw 0 0\n").empty();
    EXPECT_EQ(OnPseudoFileSystem(mountPoint), !listed) << type << " at " << mountPoint;
    ++checked;
  }
  EXPECT_GE(checked, 3) << "the root, proc and sysfs at least";
}

// The namespace files of a process lie on nsfs, which the mount table rarely names: its type tells.
TEST(MountedFolders, NamespacesAreAPseudoFileSystem) {
  EXPECT_TRUE(OnPseudoFileSystem("/proc/self/ns/mnt"));
}

// Tests beside this one mount and unmount volumes below temporary folders, which may be gone
// again by the time a listed folder is looked at: those are passed over.
TEST(MountedFolders, ListsTheRootFirstAndOnlyFolders) {
  const std::vector<std::string> folders = MountedFolders();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), "/");
  for (const std::string& folder : folders) {
    struct stat st;
    const bool found = stat(folder.c_str(), &st) == 0;
    if (!found && errno == ENOENT) {
      continue;
    }
    EXPECT_TRUE(found && S_ISDIR(st.st_mode)) << folder;
    EXPECT_FALSE(OnPseudoFileSystem(folder)) << folder;
  }
}

}  // namespace
}  // namespace veltrane
