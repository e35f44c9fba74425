// The build helper that leaves a Brenvik.ini with the start-up defaults beside the programs: it
// writes the file when there is none and never touches one that is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::kDefaultSettingsFile;

class DefaultIniTest : public ::testing::Test {
 protected:
  DefaultIniTest() {
    std::filesystem::copy_file(BRENVIK_WRITE_DEFAULT_INI_PATH, dir_ / "brenvik_write_default_ini");
  }
  test::ProgramResult Run() {
    return test::RunProgram(dir_ / "brenvik_write_default_ini", {}, dir_.path().string());
  }
  test::ScopedTempDir dir_;
};

TEST_F(DefaultIniTest, WritesTheStartUpDefaultsWhenThereIsNoSettingsFile) {
  const test::ProgramResult result = Run();
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ("", result.output);
  EXPECT_EQ(kDefaultSettingsFile, test::ReadBytes(dir_ / "Brenvik.ini"));
}

TEST_F(DefaultIniTest, NeverOverwritesAnExistingSettingsFile) {
  const std::string users = "[Indent]\r\nIndentWidth=4\r\n";
  for (const std::string& existing : {users, std::string()}) {
    test::WriteBytes(dir_ / "Brenvik.ini", existing);
    const test::ProgramResult result = Run();
    EXPECT_EQ(0, result.exit_status);
    EXPECT_EQ(existing, test::ReadBytes(dir_ / "Brenvik.ini"));
  }
}

}  // namespace
}  // namespace brenvik
