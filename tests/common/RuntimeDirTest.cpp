/*
 * Tests ProvideRuntimeDir, which sets XDG_RUNTIME_DIR to a private per-user folder under TMPDIR
 * when it is unset. It reuses that folder on later runs and leaves an existing setting alone. When
 * the expected folder is open to others, it picks a different folder with a suffix.
 */
#include "common/RuntimeDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// Runs with TMPDIR in a folder of its own and XDG_RUNTIME_DIR unset; puts both back.
class RuntimeDirTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Only variables that were set are saved, so TearDown unsets both and restores just those.
        for (const char* name : { "TMPDIR", "XDG_RUNTIME_DIR" }) {
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
        }
        std::string pattern = (fs::temp_directory_path() / "tarnscope-runtime-test-XXXXXX").string();
        m_temp = ::mkdtemp(pattern.data());
        ::setenv("TMPDIR", m_temp.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_RUNTIME_DIR");
        for (const auto& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(m_temp);
    }

    static std::string RuntimeDir() { return std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : ""; }

    static bool IsPrivate(const std::string& path)
    {
        // lstat does not follow links, so a symlink fails the directory check. The folder must
        // also belong to this user with mode exactly 0700.
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
            && (info.st_mode & 0777) == 0700;
    }

    std::vector<std::pair<std::string, std::string>> m_saved;
    std::string m_temp;
};

TEST_F(RuntimeDirTest, ProvidesAPrivateFolderOnlyWhereNoneIsSet)
{
    ProvideRuntimeDir();
    const std::string folder = RuntimeDir();
    EXPECT_EQ(folder, m_temp + "/tarnscope-runtime-" + std::to_string(::getuid()));
    EXPECT_TRUE(IsPrivate(folder));
    ProvideRuntimeDir();
    EXPECT_EQ(RuntimeDir(), folder) << "the same folder from run to run";

    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    ProvideRuntimeDir();
    EXPECT_EQ(RuntimeDir(), "/run/user/1000");
}

TEST_F(RuntimeDirTest, AFolderOpenToOthersIsNotUsed)
{
    const std::string shared = m_temp + "/tarnscope-runtime-" + std::to_string(::getuid());
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // The umask can mask mkdir's mode, so chmod is what makes the folder open to all.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ProvideRuntimeDir();
    EXPECT_NE(RuntimeDir(), shared);
    // The replacement is the expected name followed by a "-" suffix.
    EXPECT_EQ(RuntimeDir().rfind(shared + "-", 0), 0U) << RuntimeDir();
    EXPECT_TRUE(IsPrivate(RuntimeDir()));
}

} // namespace
} // namespace tarnscope
