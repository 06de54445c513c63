/*
 * Checks that replaceExecutable swaps a program's contents whole and leaves it with mode 0755 and
 * no stray file beside it, and that when the folder refuses changes the call fails with an
 * explanatory error and the old contents stay. slurp reads a file back as bytes and bytes views a
 * string as the byte span the installer takes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "plugins/fake_app.h"
#include "updates/install.h"

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Install, ReplacesTheFileWholeAndExecutable) {
  nw::test::TempDir tmp;
  const auto exe = tmp.path() / "notewarden";
  std::ofstream(exe) << "old";
  std::string error;
  ASSERT_TRUE(nw::updates::replaceExecutable(exe, bytes("new program"), error)) << error;
  EXPECT_EQ(slurp(exe), "new program");
  struct stat st{};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits, so a regular file reported as 0100755
  // compares as 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // nothing left behind beside it
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

TEST(Install, FolderThatRefusesChangesLeavesTheOldFile) {
  nw::test::TempDir tmp;
  const auto dir = tmp.path() / "bin";
  std::filesystem::create_directory(dir);
  const auto exe = dir / "notewarden";
  std::ofstream(exe) << "old";
  nw::test::LockedDir lock(dir);
  // If LockedDir could not make the folder refuse changes, the test is skipped instead of
  // asserting a failure that cannot happen.
  if (!lock.locked()) GTEST_SKIP() << "this file system cannot refuse changes to root";
  std::string error;
  EXPECT_FALSE(nw::updates::replaceExecutable(exe, bytes("new"), error));
  EXPECT_NE(error.find("Cannot install the update"), std::string::npos) << error;
  EXPECT_EQ(slurp(exe), "old");
}

}  // namespace
