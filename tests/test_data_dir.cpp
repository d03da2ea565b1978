// Set-up without a file name: NORVANE_DATA_DIR overrides the compiled-in
// default, and a failure logs the path that was tried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data_paths.h"
#include "numex.h"
#include "transliterate.h"

namespace fs = std::filesystem;

namespace {

// The tests are written once against this row and run for both tables through plain function
// objects. Below the folder named by NORVANE_DATA_DIR the path looked for is sub/file;
// compiled_default is the full path expected when the variable gives none.
struct module {
    const char *name;
    const char *sub;
    const char *file;
    const char *compiled_default;
    // Kept as a std::string because setup takes a writable char *, which data() provides.
    std::string shipped;
    std::function<bool(char *)> setup;
    std::function<void()> teardown;
    std::function<bool()> installed;
};

// Rebuilt at each call, so the fixture and the test names index equal rows. The test parameter is
// the position in this list.
std::vector<module> modules() {
    return {
        {"transliteration", "transliteration", "transliteration.dat", DEFAULT_TRANSLITERATION_PATH,
         shipped_transliteration_table(), transliteration_module_setup, transliteration_module_teardown,
         [] { return get_transliteration_table() != nullptr; }},
        {"numex", "numex", "numex.dat", DEFAULT_NUMEX_PATH, shipped_numex_table(), numex_module_setup,
         numex_module_teardown, [] { return get_numex_table() != nullptr; }},
    };
}

class DataDir : public ::testing::TestWithParam<size_t> {
  protected:
    // Copies the variable's text instead of keeping the pointer, since a later setenv may
    // invalidate what getenv returned.
    void SetUp() override {
        m_ = modules()[GetParam()];
        if (const char *old = std::getenv("NORVANE_DATA_DIR")) saved_ = old;
    }
    // Unloads the table first so that the next test starts with none installed, then puts the
    // environment back for tests that follow in the same process.
    void TearDown() override {
        m_.teardown();
        if (saved_) {
            setenv("NORVANE_DATA_DIR", saved_->c_str(), 1);
        } else {
            // An empty optional means the variable was not set at all, which differs from set to
            // an empty string.
            unsetenv("NORVANE_DATA_DIR");
        }
    }
    // Set-up with NULL; returns what it logged.
    std::string setup_default(bool &ok) {
        // Starting and fetching a capture must come in pairs, so both stay in this helper. The
        // result goes out through ok, and callers can print the log when an expectation fails.
        testing::internal::CaptureStderr();
        ok = m_.setup(nullptr);
        return testing::internal::GetCapturedStderr();
    }
    module m_;
    std::optional<std::string> saved_;
};

TEST_P(DataDir, VariableNamesTheDirectoryOfTheInstalledLayout) {
    if (!fs::exists(m_.shipped)) GTEST_SKIP() << "no " << m_.shipped << " in this build";
    // shipped is <data>/<sub>/<file>, the layout of share/norvane.
    std::string dir = fs::path(m_.shipped).parent_path().parent_path().string();
    // Two steps up from /d/numex/numex.dat give /d, from which set-up has to rebuild the same
    // path.
    setenv("NORVANE_DATA_DIR", dir.c_str(), 1);
    bool ok = false;
    std::string log = setup_default(ok);
    EXPECT_TRUE(ok) << log;
    EXPECT_TRUE(m_.installed());
    EXPECT_EQ(log, "");
}

TEST_P(DataDir, FailureLogsThePathTried) {
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("norvane-data-dir-" + std::to_string(getpid()));
    fs::create_directories(dir / m_.sub);  // the folder is there, the file is not
    setenv("NORVANE_DATA_DIR", dir.c_str(), 1);
    bool ok = true;
    std::string log = setup_default(ok);
    // Removed before the checks, so a failed one leaves no folder behind. The path is compared as
    // text below and need not exist.
    fs::remove_all(dir);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(m_.installed());
    std::string tried = (dir / m_.sub / m_.file).string();
    EXPECT_NE(log.find("ERR"), std::string::npos) << log;
    EXPECT_NE(log.find(tried), std::string::npos) << log;
    EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
}

TEST_P(DataDir, DamagedFileIsAFailureToo) {
    fs::path dir = fs::temp_directory_path() / ("norvane-data-bad-" + std::to_string(getpid()));
    fs::create_directories(dir / m_.sub);
    FILE *f = fopen((dir / m_.sub / m_.file).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a table", f);
    fclose(f);
    setenv("NORVANE_DATA_DIR", dir.c_str(), 1);
    bool ok = true;
    std::string log = setup_default(ok);
    fs::remove_all(dir);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(m_.installed());
    EXPECT_NE(log.find((dir / m_.sub / m_.file).string()), std::string::npos) << log;
}

TEST_P(DataDir, UnsetOrEmptyVariableFallsBackToTheCompiledDefault) {
    // The test needs the default file to be absent, because a successful set-up would log no path
    // to look for.
    if (fs::exists(m_.compiled_default)) GTEST_SKIP() << m_.compiled_default << " is installed here";
    // The cast gives both list elements the type const char *, which the braced list needs to
    // deduce its element type.
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        if (value == nullptr) {
            unsetenv("NORVANE_DATA_DIR");
        } else {
            setenv("NORVANE_DATA_DIR", value, 1);
        }
        bool ok = true;
        std::string log = setup_default(ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find(m_.compiled_default), std::string::npos) << log;
    }
}

TEST_P(DataDir, AFileNameIsUsedAsGiven) {
    // The variable never redirects an explicit path, and a missing one stays silent.
    if (!fs::exists(m_.shipped)) GTEST_SKIP() << "no " << m_.shipped << " in this build";
    setenv("NORVANE_DATA_DIR", "/nonexistent", 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m_.setup(m_.shipped.data()));
    // Without this the second set-up could succeed on the table already installed and not look at
    // the missing file.
    m_.teardown();
    std::string missing = "/nonexistent/table.dat";
    EXPECT_FALSE(m_.setup(missing.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The values are positions in modules(). A row added there is not tested until its number is added
// here.
INSTANTIATE_TEST_SUITE_P(Modules, DataDir, ::testing::Values(0, 1),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return std::string(modules()[info.param].name);
                         });

}  // namespace
