// The engine log: printf-style lines, the join, the cap on kept lines, and the
// output that writes each line once to standard output and "ZorvLog.txt".
#include <gtest/gtest.h>

#include <string>

#include "engine_log.h"
#include "test_util.h"

namespace {

// Goes through the raw bytes, so line ends are compared exactly as they stand in the file.
std::string fileText(const std::string &path) {
  const std::vector<uint8_t> bytes = zorv::test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(EngineLog, ConcatFormatsOneLineEachAndGetJoinsThem) {
  zorvai::StrConcat log;
  log.Concat("ZorvAI:%s %d\n", "step", 42);
  // An empty text still counts as a line: Size() below is 4 although this one adds nothing to the
  // joined text.
  log.Concat("%s", "");
  log.Concat("no break");
  // Width 5 with zero padding and one decimal turns 3.14159 into "003.1". It follows "no break"
  // directly, because the join adds no separators.
  log.Concat("%05.1f|%c\n", 3.14159, 'x');
  EXPECT_EQ(log.Size(), 4u);
  EXPECT_EQ(log.Get(), "ZorvAI:step 42\nno break003.1|x\n");
}

TEST(EngineLog, LongLineIsFormattedWhole) {
  zorvai::StrConcat log;
  // Far longer than a typical fixed formatting buffer, so a cut would show as a missing closing
  // bracket.
  const std::string longText(5000, 'a');
  log.Concat("[%s]\n", longText.c_str());
  EXPECT_EQ(log.Get(), "[" + longText + "]\n");
}

TEST(EngineLog, KeepsOnlyTheNewestLinesBeyondTheCap) {
  zorvai::StrConcat log;
  // Five lines too many: 0 to 4 are dropped, and the oldest one kept is "5".
  const size_t total = zorvai::StrConcat::kMaxLines + 5;
  for (size_t i = 0; i < total; ++i) log.Concat("%zu\n", i);
  EXPECT_EQ(log.Size(), zorvai::StrConcat::kMaxLines);
  EXPECT_EQ(log.Get().substr(0, 2), "5\n");
}

TEST(EngineLog, OutputWritesEachLineOnceAndStartsTheFileAfresh) {
  zorv::test::TempDir dir;
  const std::string path = dir.file("ZorvLog.txt");
  zorv::test::writeFile(path, {'o', 'l', 'd', '\n'});

  zorvai::StrConcat log;
  log.Concat("first\n");
  testing::internal::CaptureStdout();
  // The first output of a log replaces the file's old content; the later ones in this test append
  // to it.
  log.Output(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\n");
  EXPECT_EQ(fileText(path), "first\n");

  log.Concat("second\n");
  log.Concat("third");
  testing::internal::CaptureStdout();
  log.Output(path.c_str());
  // "third" was logged without a line break and the output adds one. The stored line stays as it
  // was, as the last check on Get() shows.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "second\nthird\n");
  EXPECT_EQ(fileText(path), "first\nsecond\nthird\n");

  // Nothing new: nothing printed, the file stays.
  testing::internal::CaptureStdout();
  log.Output(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fileText(path), "first\nsecond\nthird\n");
  EXPECT_EQ(log.Get(), "first\nsecond\nthird");
}

TEST(EngineLog, FirstOutputWithoutLinesStillEmptiesAStaleFile) {
  zorv::test::TempDir dir;
  const std::string path = dir.file("ZorvLog.txt");
  zorv::test::writeFile(path, {'o', 'l', 'd', '\n'});
  zorvai::StrConcat log;
  // The file is emptied by the first output itself, not by the first line written, so a quiet run
  // does not leave an earlier run's log in place.
  log.Output(path.c_str());
  EXPECT_EQ(fileText(path), "");
}

TEST(EngineLog, UnwritableFileIsSkipped) {
  zorv::test::TempDir dir;
  zorvai::StrConcat log;
  log.Concat("kept\n");
  testing::internal::CaptureStdout();
  // The folder "missing" does not exist, so the file cannot be opened. The line must still reach
  // standard output and stay in the log.
  log.Output(dir.file("missing/ZorvLog.txt").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "kept\n");
  EXPECT_EQ(log.Get(), "kept\n");
}

}  // namespace
