// Whole files through the platform layer: what a report reader, the task definition and a download
// rely on, on both builds (the temporary folder of the test's own).
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/text.h"
#else
#include <unistd.h>
#endif

namespace {

using platform::LastLink;
using platform::WriteMode;

// A symbolic link to a file; false where the system makes none (Wine 8).
bool make_file_link(const std::string& target, const std::string& link) {
#ifdef _WIN32
  if (!CreateSymbolicLinkW(platform::widen(link).c_str(), platform::widen(target).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(platform::widen(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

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

// The record files' way: limits and failures as for any file, a link in the file's place refused.
TEST(FileIo, ARefusedLinkIsNeitherReadNorWrittenThrough) {
  const test_support::TempDir dir;
  const std::string target = platform::join_path(dir.path(), "anderswo.txt");
  const std::string link = platform::join_path(dir.path(), "history.jsonl");
  ASSERT_FALSE(platform::write_file(target, "geheim"));

  std::string read = "left over";
  EXPECT_FALSE(platform::read_file(target, read, 6, LastLink::Refuse)) << "a real file is read";
  EXPECT_EQ(read, "geheim");
  EXPECT_EQ(platform::read_file(target, read, 5, LastLink::Refuse).code, platform::FILE_TOO_LARGE);
  EXPECT_EQ(read, "");
  const platform::FileError missing =
      platform::read_file(platform::join_path(dir.path(), "fehlt"), read, 100, LastLink::Refuse);
  EXPECT_EQ(missing.code, 2u) << missing.text;

  if (!make_file_link(target, link)) {
    GTEST_SKIP() << "this system makes no symbolic links to files";
  }
  read = "left over";
  EXPECT_FALSE(platform::read_file(link, read)) << "followed unless refused";
  EXPECT_EQ(read, "geheim");
  read = "left over";
  const platform::FileError refused = platform::read_file(link, read, 100, LastLink::Refuse);
  EXPECT_EQ(refused.code, platform::LINK_REFUSED) << refused.text;
  EXPECT_EQ(read, "");
  EXPECT_EQ(platform::write_file(link, "untergeschoben", WriteMode::New).code,
            platform::FILE_ALREADY_EXISTS);
  ASSERT_FALSE(platform::read_file(target, read));
  EXPECT_EQ(read, "geheim") << "nothing written through the link";
}

TEST(FileIo, ANewFileMustNotExistYet) {
  const test_support::TempDir dir;
  const std::string path = platform::join_path(dir.path(), "history.jsonl.neu");
  ASSERT_FALSE(platform::write_file(path, "erste", WriteMode::New));
  std::string read;
  ASSERT_FALSE(platform::read_file(path, read));
  EXPECT_EQ(read, "erste");
  const platform::FileError again = platform::write_file(path, "zweite", WriteMode::New);
  EXPECT_EQ(again.code, platform::FILE_ALREADY_EXISTS) << again.text;
  ASSERT_FALSE(platform::read_file(path, read));
  EXPECT_EQ(read, "erste");
  EXPECT_TRUE(platform::write_file(
      platform::join_path(platform::join_path(dir.path(), "fehlt"), "x"), "x", WriteMode::New));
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
