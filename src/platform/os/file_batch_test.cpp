/*
 * Runs one sequence of opens, reads and closes against real files and expects the same results
 * from a large ring, a small ring and plain calls, then tests ReadFullAt alone. The fixture gives
 * each process its own directory and makes every file's length and letter follow from its index,
 * so the checks compute the expected bytes instead of storing them. Descriptors from the open
 * batch feed the read batch and then the close batch, and Expect clears the results between them.
 */
#include "platform/os/file_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace folivant::platform::os {
namespace {

namespace fs = std::filesystem;

class FileBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("file_batch_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (int i = 0; i < 40; ++i) {
      // File i holds 100 + i copies of one letter: f3 is 103 times 'd', and f26 starts the
      // alphabet again with 'a'.
      std::ofstream(dir_ / ("f" + std::to_string(i))) << std::string(static_cast<std::size_t>(100 + i), static_cast<char>('a' + i % 26));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The same opens, reads (whole, past the end, on a bad descriptor) and
// closes through a ring, if the kernel gives one, through a ring smaller
// than the batch (run early when full) and through plain calls.
TEST_F(FileBatchTest, RingAndPlainCallsAgree) {
  for (unsigned entries : {256u, 8u, 0u}) {
    SCOPED_TRACE(entries);
    FileBatch batch(entries);
    if (entries == 0) EXPECT_FALSE(batch.Ringed());
    const int dir = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    constexpr std::size_t kFiles = 41;  // the last one is missing
    std::vector<std::string> names;
    // All names exist before the first OpenAt, because the batch keeps the bare pointers until Run
    // and a growing vector would move the strings.
    for (std::size_t i = 0; i < kFiles; ++i) names.push_back("f" + std::to_string(i));
    batch.Expect(kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) batch.OpenAt(dir, names[i].c_str(), O_RDONLY | O_CLOEXEC, i);
    batch.Run();
    std::vector<int> fds;
    for (std::size_t i = 0; i + 1 < kFiles; ++i) {
      ASSERT_GE(batch.Results()[i], 0);
      fds.push_back(static_cast<int>(batch.Results()[i]));
    }
    EXPECT_EQ(batch.Results()[kFiles - 1], -ENOENT);

    std::vector<std::string> bufs(fds.size(), std::string(200, '\0'));
    // The two extra tags, 40 and 41, belong to the reads that must fail.
    batch.Expect(fds.size() + 2);
    for (std::size_t i = 0; i < fds.size(); ++i) batch.Read(fds[i], bufs[i].data(), 50, 10, i);
    // Lands in the buffer's second half, so the 50 good bytes at its start stay checkable.
    batch.Read(fds[0], bufs[0].data() + 100, 100, 50, fds.size());  // past the end: 100 bytes, 50 left
    batch.Read(-1, bufs[1].data() + 100, 10, 0, fds.size() + 1);
    batch.Run();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      EXPECT_EQ(batch.Results()[i], 50);
      EXPECT_EQ(bufs[i].substr(0, 50), std::string(50, static_cast<char>('a' + i % 26)));
    }
    EXPECT_EQ(batch.Results()[fds.size()], -1);
    EXPECT_EQ(batch.Results()[fds.size() + 1], -1);

    batch.Expect(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) batch.Close(fds[i], i);
    batch.Run();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      EXPECT_EQ(batch.Results()[i], 0);
      EXPECT_EQ(::fcntl(fds[i], F_GETFD), -1) << "still open";
    }
    ::close(dir);
  }
}

TEST_F(FileBatchTest, ReadFullAt) {
  const int fd = ::open((dir_ / "f3").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string buf(103, '\0');
  EXPECT_TRUE(ReadFullAt(fd, buf.data(), 103, 0));
  EXPECT_EQ(buf, std::string(103, 'd'));
  // Zero bytes succeed without a read, even at offset 500 of a 103-byte file.
  EXPECT_TRUE(ReadFullAt(fd, buf.data(), 0, 500));
  EXPECT_FALSE(ReadFullAt(fd, buf.data(), 4, 100));  // ends first
  ::close(fd);
}

}  // namespace
}  // namespace folivant::platform::os
