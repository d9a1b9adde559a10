// Whole files through the platform layer: what a report reader, the task definition and a download
// rely on, on both builds (the temporary folder of the test's own).
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/test_support.h"

namespace {

TEST(FileIo, WrittenFilesReadBackWholeAndEmptiedWhenWrittenAgain) {
  const test_support::TempDir dir;
  const std::string path = platform::join_path(dir.path(), "Bericht \xc3\xa4.bin");
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_FALSE(platform::write_file(path, bytes));
  EXPECT_TRUE(platform::is_regular_file(path));
  std::string read = "left over";
  ASSERT_FALSE(platform::read_file(path, read));
  EXPECT_EQ(read, bytes);

  ASSERT_FALSE(platform::write_file(path, "kurz"));
  ASSERT_FALSE(platform::read_file(path, read));
  EXPECT_EQ(read, "kurz");
}

TEST(FileIo, LimitsAndFailuresLeaveNothingRead) {
  const test_support::TempDir dir;
  const std::string path = platform::join_path(dir.path(), "gross.txt");
  ASSERT_FALSE(platform::write_file(path, std::string(1001, 'x')));
  std::string read = "left over";
  EXPECT_EQ(platform::read_file(path, read, 1000).code, platform::FILE_TOO_LARGE);
  EXPECT_EQ(read, "");
  EXPECT_FALSE(platform::read_file(path, read, 1001));
  EXPECT_EQ(read.size(), 1001u);

  read = "left over";
  const platform::FileError missing = platform::read_file(platform::join_path(dir.path(), "fehlt"), read);
  EXPECT_EQ(missing.code, 2u) << missing.text;
  EXPECT_FALSE(missing.text.empty());
  EXPECT_EQ(read, "");
  EXPECT_TRUE(platform::read_file(dir.path(), read)) << "a folder read as a file";
  EXPECT_TRUE(platform::write_file(platform::join_path(platform::join_path(dir.path(), "fehlt"), "x"), "x"));
  EXPECT_FALSE(platform::is_regular_file(dir.path()));
  EXPECT_FALSE(platform::is_regular_file(platform::join_path(dir.path(), "fehlt")));
}

TEST(FileIo, OutputFileWritesPieceByPiece) {
  const test_support::TempDir dir;
  const std::string path = platform::join_path(dir.path(), "download.exe");
  platform::OutputFile out;
  EXPECT_TRUE(out.write("x", 1)) << "written before it was opened";
  ASSERT_FALSE(platform::write_file(path, "an older, longer file"));
  ASSERT_FALSE(out.open(path));
  ASSERT_TRUE(out.is_open());
  ASSERT_FALSE(out.write("abc", 3));
  ASSERT_FALSE(out.write("", 0));
  platform::OutputFile moved = std::move(out);
  EXPECT_FALSE(out.is_open());
  ASSERT_FALSE(moved.write("def", 3));
  EXPECT_FALSE(moved.close());
  EXPECT_FALSE(moved.close()) << "closing twice";
  std::string read;
  ASSERT_FALSE(platform::read_file(path, read));
  EXPECT_EQ(read, "abcdef");
  EXPECT_TRUE(out.open(platform::join_path(platform::join_path(dir.path(), "fehlt"), "x")));
  EXPECT_FALSE(out.is_open());
}

}  // namespace
