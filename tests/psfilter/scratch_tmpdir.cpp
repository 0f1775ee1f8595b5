// The whole test run, and every filter or CUPS program it starts, uses a
// scratch TMPDIR that is removed at the end: staged jobs of failed runs do
// not pile up in the shared temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class ScratchTmpDir : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* old = getenv("TMPDIR");
        if (old)
            saved_ = old;
        std::string tmpl = (std::filesystem::temp_directory_path() / "psfilter-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        path_ = tmpl;
        setenv("TMPDIR", path_.c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }

private:
    std::string path_;
    std::optional<std::string> saved_;
};

[[maybe_unused]] ::testing::Environment* const scratch = ::testing::AddGlobalTestEnvironment(new ScratchTmpDir);

}  // namespace
