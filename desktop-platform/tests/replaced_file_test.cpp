// Files replaced whole: what the user gave the old file (mode, owner, group, links) survives,
// nothing but regular files is replaced, and a failure leaves the old file and no staging file.
#include "replaced_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::desktop::replace_file;
using lv::desktop::ReplacedFile;

// These two ids are the owner and group used for the cases that need a file of another user, and
// the ids that as_nobody drops the child process to.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Reads the whole file as raw bytes. If the file cannot be opened, nothing is inserted and the
// result is an empty string.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const std::string &path, const std::string &text, mode_t mode = 0644) {
    // The temporary stream is flushed and closed at the end of this statement, before chmod runs.
    // chmod then sets the exact mode whatever the umask is.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

struct stat info_of(const std::string &path) {
    struct stat info {};
    // lstat reports a symbolic link as the link itself, not its target. A failure is recorded as a
    // non-fatal expectation that names the path, and a zeroed stat is returned.
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool replace(const std::string &path, const std::string &text, int *error = nullptr) {
    // Passes the text's bytes and length, not a C string. error is optional and is left untouched
    // when no pointer is given.
    return replace_file(path.c_str(), text.data(), text.size(), error);
}

// Runs `body` in a child process as nobody:nogroup with no other groups; its result is the
// child's exit status.
template <class Body>
int as_nobody(Body body) {
    // The child drops the extra groups first, then the gid, then the uid, because once the uid is
    // no longer root it cannot change its groups. Exit 100 means dropping failed and 101 means the
    // child did not exit normally, so both are told apart from the 0 or 1 that the bodies return.
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

class ReplacedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumivane-replaced-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the real folder name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        chmod(dir.c_str(), 0777);  // open to the cases run as nobody
    }
    // Removes the folder with everything in it, including files written by the cases run as
    // nobody.
    void TearDown() override { fs::remove_all(dir); }

    std::string at(const char *name) const { return dir + "/" + name; }
    // Everything in the folder: no staging file may stay behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
        // Sorted so the comparisons with literal vectors do not depend on the order in which the
        // directory lists its entries.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string dir;
};

TEST_F(ReplacedFileTest, NewFileFollowsTheUmask) {
    // With the umask at 027, a new file created with 0666 gets 0666 & ~027 = 0640. The mask is
    // restored straight after the call so later tests are not affected.
    const mode_t old_mask = umask(027);
    EXPECT_TRUE(replace(at("new"), "fresh"));
    umask(old_mask);
    EXPECT_EQ(contents(at("new")), "fresh");
    EXPECT_EQ(info_of(at("new")).st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"new"});
}

TEST_F(ReplacedFileTest, ExistingFileKeepsModeOwnerAndGroupAndIsReplacedInOneStep) {
    struct Case {
        const char *name;
        mode_t mode, expected_mode;
        bool other_owner;
    };
    // 06755 with set-ID bits expects 0755: the replacement keeps the permission bits but not the
    // set-user-ID and set-group-ID bits.
    const Case cases[] = {
        {"private", 0600, 0600, false},
        {"read-only", 0444, 0444, false},
        {"set-ID bits are dropped", 06755, 0755, false},
        {"another owner and group", 0640, 0640, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = at("doc");
        put(path, "old content", c.mode);
        if (c.other_owner) {
            // For a non-root run, this case is skipped and nothing is checked for it.
            if (geteuid() != 0) continue;  // only root may hand a file to another user
            ASSERT_EQ(chown(path.c_str(), nobody, nogroup), 0);
        }
        // Taken after any chown, so the uid and gid comparisons cover a file handed to
        // nobody:nogroup.
        const struct stat before = info_of(path);
        ASSERT_TRUE(replace(path, "new content"));
        const struct stat after = info_of(path);
        EXPECT_EQ(contents(path), "new content");
        EXPECT_EQ(after.st_mode & 07777, c.expected_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
        EXPECT_EQ(names(), std::vector<std::string>{"doc"});
        // Each case reuses the name "doc", so the file is removed before the next case writes it
        // again.
        fs::remove(path);
    }
}

TEST_F(ReplacedFileTest, SymbolicLinksStayAndTheirTargetIsReplaced) {
    fs::create_directory(at("real"));
    put(at("real/doc"), "old", 0600);
    struct Case {
        const char *name;
        std::string link, points_to, target;
    };
    // The chain case points at "rel", which the first case created, so the cases must run in this
    // order. The dangling case leaves real/made behind, which is why real holds two entries at the
    // end.
    const Case cases[] = {
        {"relative link", at("rel"), "real/doc", at("real/doc")},
        {"absolute link", at("abs"), at("real/doc"), at("real/doc")},
        {"chain of links", at("chain"), "rel", at("real/doc")},
        {"dangling link creates its target", at("dangling"), "real/made", at("real/made")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(symlink(c.points_to.c_str(), c.link.c_str()), 0);
        ASSERT_TRUE(replace(c.link, c.name));
        EXPECT_TRUE(S_ISLNK(info_of(c.link).st_mode));
        // The link text must be unchanged: the write went through the link, not over it.
        EXPECT_EQ(fs::read_symlink(c.link), c.points_to);
        EXPECT_EQ(contents(c.target), c.name);
    }
    // real/doc was written through three different links and still has the 0600 it was given.
    EXPECT_EQ(info_of(at("real/doc")).st_mode & 07777, 0600u);
    // Two entries means doc and made, with no staging file left in the folder that holds the
    // targets.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("real")), fs::directory_iterator()), 2);
}

TEST_F(ReplacedFileTest, HardLinkedFileIsOverwrittenInPlaceForEveryName) {
    put(at("one"), "old old old", 0640);
    // With a second name, a rename into place would split the two names. The expected result is
    // the same inode, written in place, still with two links.
    ASSERT_EQ(link(at("one").c_str(), at("two").c_str()), 0);
    const ino_t inode = info_of(at("one")).st_ino;
    ASSERT_TRUE(replace(at("one"), "new"));
    EXPECT_EQ(contents(at("two")), "new");
    EXPECT_EQ(info_of(at("one")).st_ino, inode);
    EXPECT_EQ(info_of(at("one")).st_nlink, 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ReplacedFileTest, OnlyRegularFilesAreReplacedAndNothingIsOpenedBeforeTheCheck) {
    fs::create_directory(at("folder"));
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);  // opening it for writing would block
    ASSERT_EQ(symlink("loop", at("loop").c_str()), 0);
    // /dev/null is reached only through a link, so the check must follow links before it refuses
    // anything that is not a regular file.
    ASSERT_EQ(symlink("/dev/null", at("device").c_str()), 0);
    put(at("file"), "a file");
    struct Case {
        const char *name;
        std::string path;
        int error;
    };
    // A trailing slash on a name that does not exist reports EISDIR, and the empty path reports
    // ENOENT.
    const Case cases[] = {
        {"folder", at("folder"), EISDIR},
        {"trailing slash", at("new") + "/", EISDIR},
        {"named pipe", at("pipe"), EINVAL},
        {"link to a device", at("device"), EINVAL},
        {"link to itself", at("loop"), ELOOP},
        {"missing folder", at("missing/new"), ENOENT},
        {"file as a folder", at("file") + "/new", ENOTDIR},
        {"empty path", "", ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_FALSE(replace(c.path, "x", &error));
        EXPECT_EQ(error, c.error);
    }
    struct stat device {};
    // /dev/null must still be a character device afterwards, which shows it was not replaced by a
    // regular file.
    ASSERT_EQ(stat("/dev/null", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    // Nothing was added: no "new", and no staging file from any refused case.
    EXPECT_EQ(names(), (std::vector<std::string>{"device", "file", "folder", "loop", "pipe"}));
}

TEST_F(ReplacedFileTest, UncommittedOrFailedWriteLeavesTheOldFileAndNoStagingFile) {
    put(at("doc"), "the old document", 0600);
    {
        // Open and write succeed, but the object is destroyed without commit. The old content
        // stays and the staging file is removed.
        ReplacedFile file(at("doc").c_str());
        ASSERT_TRUE(file.is_open());
        ASSERT_TRUE(file.write("half", 4));
    }  // dropped without commit
    EXPECT_EQ(contents(at("doc")), "the old document");
    EXPECT_EQ(names(), std::vector<std::string>{"doc"});

    // A file-size limit makes the staging write fail; the commit then refuses.
    const int status = [&] {
        const pid_t child = fork();
        if (child == 0) {
            // SIGXFSZ is ignored so that going past RLIMIT_FSIZE makes the write fail with EFBIG
            // instead of killing the child. The limit of 8 bytes is set only in the child, and the
            // 23-byte text goes past it.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{8, 8};
            setrlimit(RLIMIT_FSIZE, &limit);
            int error = 0;
            const bool done = replace(at("doc"), "longer than eight bytes", &error);
            // The child exits with 0 only if the replacement was refused and the reported error is
            // EFBIG.
            _exit(!done && error == EFBIG ? 0 : 1);
        }
        int child_status = 0;
        waitpid(child, &child_status, 0);
        return child_status;
    }();
    // A raw wait status of 0 means the child exited normally with code 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents(at("doc")), "the old document");
    EXPECT_EQ(names(), std::vector<std::string>{"doc"});
}

// Without the right to give a file away, the bytes are copied over the old file: its owner
// and group stay, as do its inode and links.
TEST_F(ReplacedFileTest, WithoutTheRightsToRecreateItTheFileIsOverwrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set up files of other users";
    // Owned by nobody but in a group nobody is not in.
    put(at("group"), "old content of the group file", 0664);
    // The file is owned by nobody but its group is 0, a group nobody is not in. A new file made by
    // nobody could not carry group 0, so the bytes are expected to be written in place.
    ASSERT_EQ(chown(at("group").c_str(), nobody, 0), 0);
    // Writable by nobody, in a folder nobody cannot add to.
    fs::create_directory(at("closed"));
    // The folder belongs to root with 0755, so nobody cannot create a staging file in it, even
    // though the file itself is mode 0666.
    chmod(at("closed").c_str(), 0755);
    put(at("closed/open"), "old", 0666);
    // Neither writable by nobody nor in a folder of theirs.
    put(at("theirs"), "keep", 0644);
    const ino_t group_inode = info_of(at("group")).st_ino;

    // The body returns 0 when replace succeeds. as_nobody hands back the child's exit code, or 100
    // or 101 when the child did not get that far.
    EXPECT_EQ(as_nobody([&] { return replace(at("group"), "new") ? 0 : 1; }), 0);
    EXPECT_EQ(contents(at("group")), "new");
    EXPECT_EQ(info_of(at("group")).st_gid, 0u);
    // The same inode and group 0 show the bytes were copied over the old file instead of a new
    // file being renamed over it.
    EXPECT_EQ(info_of(at("group")).st_ino, group_inode);

    // The new text is longer than the old three bytes, which checks that the in-place write grows
    // the file.
    EXPECT_EQ(as_nobody([&] { return replace(at("closed/open"), "new and longer") ? 0 : 1; }), 0);
    EXPECT_EQ(contents(at("closed/open")), "new and longer");

    EXPECT_EQ(as_nobody([&] {
                  int error = 0;
                  return !replace(at("theirs"), "x", &error) && error == EACCES ? 0 : 1;
              }),
              0);
    EXPECT_EQ(contents(at("theirs")), "keep");
    // No staging file was left in the test folder by any of the three runs as nobody.
    EXPECT_EQ(names(), (std::vector<std::string>{"closed", "group", "theirs"}));
}

}  // namespace
