/*
 * Checks two session facilities that work across processes: window entries kept as files in a
 * session folder named by VLTDLEX_SESSION, and a named mutex. A window lookup matches class and
 * title exactly. It counts entries written by other live processes and deletes the files of dead
 * ones. The mutex admits one holder at a time, across objects and processes.
 */
#include "platform/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "support/testutil.h"

using namespace lex;
using lextest::TempDir;
using lextest::writeText;

namespace {

// Each case gets a session folder of its own.
class Session : public ::testing::Test {
 protected:
  // Each case's session folder lies inside its own TempDir and does not exist yet, so the code
  // under test has to create it.
  void SetUp() override { ::setenv("VLTDLEX_SESSION", (dir / "session").c_str(), 1); }
  void TearDown() override { ::unsetenv("VLTDLEX_SESSION"); }
  TempDir dir;
};

// The id of a process that has ended.
pid_t deadPid() {
  // The child exits at once and waitpid reaps it, so the returned id belongs to no running process
  // unless the system reuses it.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace

TEST_F(Session, WindowIsFoundByExactClassAndTitleWhileItLives) {
  EXPECT_FALSE(FindTopLevelWindow("TfmMain", "Wizard"));
  {
    // The entry is registered while it lives; leaving the block destroys it, and the last check
    // finds the window gone.
    TopLevelWindowEntry window("TfmMain", "Wizard");
    EXPECT_TRUE(FindTopLevelWindow("TfmMain", "Wizard"));
    EXPECT_FALSE(FindTopLevelWindow("TfmMain", "wizard"));
    EXPECT_FALSE(FindTopLevelWindow("TfmOther", "Wizard"));
    window.SetTitle("Other");
    EXPECT_FALSE(FindTopLevelWindow("TfmMain", "Wizard"));
    EXPECT_TRUE(FindTopLevelWindow("TfmMain", "Other"));
  }
  EXPECT_FALSE(FindTopLevelWindow("TfmMain", "Other"));
}

TEST_F(Session, WindowOfAnotherLiveProcessCountsAndOfADeadOneIsSweptAway) {
  struct stat st {};
  ASSERT_FALSE(FindTopLevelWindow("TfmMain", "x"));
  { TopLevelWindowEntry makesFolder("a", "b"); }
  ASSERT_EQ(::stat((dir / "session").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The parent process is alive, so a file under its id stands for a window of another live
  // process; its lines are the class, then the title.
  const std::string other = std::to_string(::getppid()) + ".0.win";
  writeText(dir / "session" / other, "TfmMain\nWizard\n");
  EXPECT_TRUE(FindTopLevelWindow("TfmMain", "Wizard"));

  const std::string stale = std::to_string(deadPid()) + ".0.win";
  writeText(dir / "session" / stale, "TfmMain\nStale\n");
  // An entry whose process has ended is not found, and the lookup deletes its file.
  EXPECT_FALSE(FindTopLevelWindow("TfmMain", "Stale"));
  EXPECT_FALSE(std::filesystem::exists(dir / "session" / stale));
}

TEST_F(Session, NamedMutexAdmitsOneHolderAtATime) {
  auto first = std::make_unique<NamedMutex>("06660820-cd0a-11dd-ad8b-0800200c9a66");
  NamedMutex second("06660820-cd0a-11dd-ad8b-0800200c9a66");
  ASSERT_TRUE(first->TryAcquire());
  EXPECT_FALSE(second.TryAcquire());

  // Another process sees the name taken as well.
  const pid_t child = ::fork();
  // The child exits with 0 when it is refused and with 1 when it gets the mutex; the parent
  // expects 0.
  if (child == 0) {
    NamedMutex probe("06660820-cd0a-11dd-ad8b-0800200c9a66");
    ::_exit(probe.TryAcquire() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Destroying the holder releases the name, so the second object can take it.
  first.reset();
  EXPECT_TRUE(second.TryAcquire());
}
