// Against a real Icecast 2 server fed by ffmpeg, on loopback, in real time:
// a stalled source is noticed and reconnected, and a source that goes away
// for 20 s is played again by itself once it is back. The server, its
// configuration and its source are this test's own (a temporary folder, a
// free port). Without icecast2 or ffmpeg installed the test is skipped.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "playback_fixture.h"

extern char **environ;

namespace {

using namespace playbacktest;

bool Runnable(const char *path) { return access(path, X_OK) == 0; }

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

// A child program, its output to a log file (never a shell).
pid_t Spawn(const std::vector<std::string> &args, const std::string &log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void End(pid_t &pid) {
  if (pid <= 0) return;
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

class Icecast : public PlaybackHost {
protected:
  void SetUp() override {
    if (!Runnable("/usr/bin/icecast2") || !Runnable("/usr/bin/ffmpeg")) GTEST_SKIP() << "icecast2 or ffmpeg missing";
    PlaybackHost::SetUp();
    platform::SetClockRate(1); // a real server: real time
    // Icecast will not run as root; it then changes to nobody, who must
    // reach and write its folder (the test's root is private).
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    port = FreePort();
    ASSERT_NE(port, 0);
    std::ofstream(dir + "/icecast.xml")
        << "<icecast>\n"
           "<limits><clients>10</clients><sources>2</sources><queue-size>524288</queue-size>"
           "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
           // a stopped source stays connected (and silent) for the stall
           "<source-timeout>120</source-timeout><burst-on-connect>1</burst-on-connect>"
           "<burst-size>65535</burst-size></limits>\n"
           "<authentication><source-password>melodune</source-password><admin-user>admin</admin-user>"
           "<admin-password>melodune</admin-password></authentication>\n"
           "<hostname>127.0.0.1</hostname>\n"
           "<listen-socket><port>"
        << port
        << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
           "<fileserve>1</fileserve>\n"
           "<paths><basedir>"
        << dir << "</basedir><logdir>" << dir
        << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
           "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
           "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel>"
           "</logging>\n"
           "<security><chroot>0</chroot>"
        << (geteuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
        << "</security>\n</icecast>\n";
    icecast = Spawn({"/usr/bin/icecast2", "-c", dir + "/icecast.xml"}, dir + "/server.out");
    ASSERT_GT(icecast, 0);
    for (int i = 0; i < 100 && !Accepts(port); ++i) usleep(50000);
    ASSERT_TRUE(Accepts(port)) << testkit::read_file(dir + "/server.out");
  }

  void TearDown() override {
    End(source);
    End(icecast);
    if (!IsSkipped()) PlaybackHost::TearDown();
  }

  void StartSource() {
    source = Spawn({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1",
                    "-i", Fixture("tone440_128k.mp3"), "-c:a", "copy", "-content_type", "audio/mpeg", "-f", "mp3",
                    "icecast://source:melodune@127.0.0.1:" + std::to_string(port) + "/live"},
                   dir + "/source.out");
    ASSERT_GT(source, 0);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/live"; }
  bool Reconnecting() {
    for (const auto &b : display.Bubbles())
      if (b.text.rfind("Reconnecting to\xA0\33bLive\33n (attempt ", 0) == 0) return true;
    return false;
  }

  testsupport::TempRoot tmp{"melodune-icecast"};
  std::string dir = tmp.path();
  uint16_t port = 0;
  pid_t icecast = -1, source = -1;
};

TEST_F(Icecast, StalledAndVanishedSourcesArePlayedAgain) {
  StartSource();
  StartWithUrls({{"Live", Url()}});
  // The mount exists once ffmpeg is connected.
  for (int i = 0; i < 50; ++i) {
    Choose(0);
    if (Until([&] { return Playing(0) || display.RequestCount() > static_cast<size_t>(i); }, 20000) && Playing(0))
      break;
    host.RunFor(500);
  }
  ASSERT_TRUE(Playing(0)) << testkit::read_file(dir + "/source.out");
  const size_t requesters = display.RequestCount();

  // The source stops sending but stays connected: the stream stalls.
  ASSERT_EQ(kill(source, SIGSTOP), 0);
  const uint64_t stalled = platform::ClockNowMs();
  ASSERT_TRUE(Until([&] { return Reconnecting(); }, 30000));
  const uint64_t stallMs = platform::ClockNowMs() - stalled;
  EXPECT_LE(stallMs, 20000u) << "a stall is reconnected within 20 s";
  std::printf("stall reconnected after %.1f s\n", stallMs / 1000.0);
  ASSERT_EQ(kill(source, SIGCONT), 0);
  ASSERT_TRUE(Until([&] { return Playing(0); }, 30000));

  // The source goes away for 20 s, then comes back.
  End(source);
  const uint64_t gone = platform::ClockNowMs();
  ASSERT_TRUE(Until([&] { return !Playing(0); }, 30000));
  host.RunFor(20000 - std::min<uint64_t>(20000, platform::ClockNowMs() - gone));
  StartSource();
  const uint64_t back = platform::ClockNowMs();
  ASSERT_TRUE(Until([&] { return Playing(0); }, 65000)) << testkit::read_file(dir + "/error.log");
  EXPECT_LE(platform::ClockNowMs() - back, 60000u);
  EXPECT_EQ(display.RequestCount(), requesters) << "an outage being outlasted is no failure";
  std::printf("back after %.1f s of the source's return\n", (platform::ClockNowMs() - back) / 1000.0);
}

} // namespace
