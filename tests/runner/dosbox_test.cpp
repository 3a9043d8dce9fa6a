// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/dosbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/file_fixture.h"
#include "join_fixture.h"
#include "runner_fixture.h"
#include "support/launch_text.h"

namespace {

// Builds the smallest launch record these tests need. A com of 0 stands for a launch without a COM
// item, which the serial cases expect to end up on COM 1. The player count stays at the record's
// default, so tests that depend on it set it afterwards.
LaunchRecord Launch(LaunchRecord::Connection connection, int com = 0) {
  LaunchRecord launch;
  launch.connection = connection;
  launch.game = "DOOM2";
  launch.map = 1;
  launch.com = com;
  return launch;
}

// An empty peer makes this the hosting side, or a launch without a link. For the port, 0 means
// "not given": the cases below show that a joining side takes the peer's own port first, then
// port, then 19900.
RunOptions Options(const std::string& peer = "", int peerPort = 0, int port = 0) {
  return RunnerOptions(RunOptions::DosBox, peer, peerPort, port);
}

// Expected at the top of each configuration. The lines end in a bare \n here because DosBoxConfig
// returns plain text; the carriage returns appear only in the file that RunDosBox writes.
const char* const Header =
    "# KOBBOX.CONF: DOSBox's part of the launch in KOBLAN.BAT, written by kob --dosbox.\n"
    "# Run it by hand in this directory: dosbox -userconf -conf KOBBOX.CONF\n";

}  // namespace

// The order inside [autoexec] matters: an existing drive C: is released before the mount, the
// ipxnet command comes before KOBLAN.BAT so the tunnel is there when the network driver starts,
// and exit comes last to close DOSBox after the game. IPX needs both a section and a command,
// while the null modem is set up by its [serial] section alone.
TEST(DosBoxConfig, HoldsTheMountTheLinkAndTheBatchFile) {
  struct Case {
    const char* name;
    LaunchRecord launch;
    RunOptions options;
    const char* directory;
    std::string text;  // after the header
  } cases[] = {
      {"single player", Launch(LaunchRecord::Single), Options(), "/home/ann/doom",
       "\n[autoexec]\nmount -u c >nul\nmount c \"/home/ann/doom\"\nc:\ncall KOBLAN.BAT\nexit\n"},
      {"IPX hosting", Launch(LaunchRecord::IPX), Options(), "/home/ann/doom",
       "\n[ipx]\nipx=true\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/home/ann/doom\"\nc:\nipxnet startserver 19900\n"
       "call KOBLAN.BAT\nexit\n"},
      {"IPX hosting on --port", Launch(LaunchRecord::IPX), Options("", 0, 5000), "/d",
       "\n[ipx]\nipx=true\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\nipxnet startserver 5000\ncall KOBLAN.BAT\nexit\n"},
      {"IPX joining a port", Launch(LaunchRecord::IPX), Options("doom.example.org", 5000), "/d",
       "\n[ipx]\nipx=true\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\nipxnet connect doom.example.org 5000\n"
       "call KOBLAN.BAT\nexit\n"},
      {"IPX joining without a port", Launch(LaunchRecord::IPX), Options("192.0.2.7"), "/d",
       "\n[ipx]\nipx=true\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\nipxnet connect 192.0.2.7 19900\n"
       "call KOBLAN.BAT\nexit\n"},
      {"IPX joining the --port of the host", Launch(LaunchRecord::IPX), Options("192.0.2.7", 0, 6000), "/d",
       "\n[ipx]\nipx=true\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\nipxnet connect 192.0.2.7 6000\n"
       "call KOBLAN.BAT\nexit\n"},
      {"serial COM 2 hosting", Launch(LaunchRecord::Serial, 2), Options(), "/d",
       "\n[serial]\nserial2=nullmodem port:19900\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\ncall KOBLAN.BAT\nexit\n"},
      {"serial COM 2 joining", Launch(LaunchRecord::Serial, 2), Options("beta", 7000), "/d",
       "\n[serial]\nserial2=nullmodem server:beta port:7000\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\ncall KOBLAN.BAT\nexit\n"},
      {"serial without a COM item: COM 1", Launch(LaunchRecord::Serial, 0), Options(), "/d",
       "\n[serial]\nserial1=nullmodem port:19900\n"
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\ncall KOBLAN.BAT\nexit\n"},
      {"a directory with blanks", Launch(LaunchRecord::Single), Options(), "/home/ann/my games/doom 2",
       "\n[autoexec]\nmount -u c >nul\nmount c \"/home/ann/my games/doom 2\"\nc:\ncall KOBLAN.BAT\nexit\n"},
      {"single player ignores --peer", Launch(LaunchRecord::Single), Options("beta", 7000), "/d",
       "\n[autoexec]\nmount -u c >nul\nmount c \"/d\"\nc:\ncall KOBLAN.BAT\nexit\n"},
  };
  // The whole text is compared, so an extra section, a missing blank line or a changed order fails
  // the case as well.
  for (const Case& c : cases) EXPECT_EQ(DosBoxConfig(c.launch, c.options, c.directory), Header + c.text) << c.name;
}

// A path is either mounted exactly, in quotes, or replaced by a bare dot. The dot still reaches
// the right place because DOSBox is started in the game's directory.
TEST(DosBoxConfig, MountsEveryDirectoryDosBoxCanReadOrElseTheCurrentOne) {
  // The slash and 199 letters make 200 characters, the longest path still mounted by name. The
  // case with one more letter, 201, must fall back to the dot.
  const std::string longest = "/" + std::string(199, 'x');
  struct Case {
    std::string directory;
    std::string mount;
  } cases[] = {
      {"/home/ann/doom", "\"/home/ann/doom\""},
      {"/a b/c  d ", "\"/a b/c  d \""},
      {"/a<b>c|d&e", "\"/a<b>c|d&e\""},     // quoted: no redirection
      {"/100%/x%y%", "\"/100%%/x%%y%%\""},  // batch files halve "%%"
      {"/caf\xC3\xA9", "\"/caf\xC3\xA9\""},
      {longest, "\"" + longest + "\""},
      {longest + "y", "."},  // DOSBox would overflow its drive name
      {"/say \"hi\"", "."},  // no way to quote a quote
      {"/tab\there", "."},   // batch lines lose control characters
      {"/line\nend", "."},
      {"", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(DosBoxMountPath(c.directory), c.mount) << c.directory;
}

// An empty result means that DOSBox can run the launch; other text is the reason shown to the
// user.
TEST(DosBoxRefusal, ModemAndTcpIpCannotRunInDosBox) {
  EXPECT_EQ(DosBoxRefusal(Launch(LaunchRecord::Single), Options()), "");
  EXPECT_EQ(DosBoxRefusal(Launch(LaunchRecord::IPX), Options("beta")), "");
  EXPECT_EQ(DosBoxRefusal(Launch(LaunchRecord::Single), Options("::1")), "");  // no link, no peer
  for (auto connection : {LaunchRecord::Modem, LaunchRecord::TCP}) {
    const std::string why = DosBoxRefusal(Launch(connection), Options());
    EXPECT_NE(why.find("DOSBox 0.74"), std::string::npos) << why;
    EXPECT_NE(why.find("serial cable"), std::string::npos) << why;
    EXPECT_NE(why.find("IPX"), std::string::npos) << why;
    // The reason has to stay on one line, since RunDosBox prints it between "kob: " and a single
    // line end.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
  // Both links that DOSBox does offer need an IPv4 peer, so an IPv6 address is refused for each of
  // them. The single player launch above accepts one because it never uses the peer.
  for (auto connection : {LaunchRecord::IPX, LaunchRecord::Serial})
    EXPECT_NE(DosBoxRefusal(Launch(connection, 1), Options("2001:db8::7")).find("IPv4"), std::string::npos);
}

// RunDosBox in a directory with a blank, with a stand-in `dosbox` on PATH
// that records how it was started and ends as told.
class RunDosBoxTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    bin_ = dir_ + "/bin";
    std::filesystem::create_directory(bin_);
    work_ = dir_ + "/my doom";
    std::filesystem::create_directory(work_);
    // RunDosBox is given no directory and works in the current one, as do the relative file names
    // in the tests.
    std::filesystem::current_path(work_);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
    // These two texts are the same for each launch, even those that use no IPXSETUP. The checks
    // for needed programs follow the launch record and not this batch file, so the tests can use
    // its contents simply to see that a run left it unchanged.
    Put("KOBLAN.BAT", "IPXSETUP @KOB.TMP\r\n\r\n");
    Put("KOB.TMP", "-warp 1\r\n");
    // What DOS needs for the launches of these tests.
    for (const char* name : {"DOOM2.EXE", "IPXSETUP.EXE", "SERSETUP.EXE", "DOOM2.WAD"}) Put(name, "");
  }
  void TearDown() override {
    // PATH belongs to the whole process, so tests that run later would otherwise search the
    // directory of this one.
    setenv("PATH", oldPath_.c_str(), 1);
    FileTest::TearDown();
  }
  // The stand-in: its directory, arguments and ignored signals go to a
  // record; then it runs the given shell commands.
  void StandIn(const std::string& then) {
    const std::string path = bin_ + "/dosbox";
    // The braces send the output of all three commands into one record, which each start replaces.
    // $$ is the shell's own process, so SigIgn shows what dosbox itself was started with rather
    // than what grep has. The stream is a temporary: it is closed at the end of this statement,
    // which matters because Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "{ pwd; printf '%s\\n' \"$@\"; grep SigIgn /proc/$$/status; } > '" << Record() << "'\n"
                        << then << "\n";
    // A new file has no execute permission, and without it the search along PATH would not start
    // the script.
    chmod(path.c_str(), 0755);
  }
  std::string Record() const { return bin_ + "/record"; }
  std::string ReadRecord() const {
    std::ifstream in(Record());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Captures only stderr. A test that cares about stdout starts its own capture before the call
  // and collects it afterwards. The text in err is replaced on each call, so one string can serve
  // several runs.
  int Run(const LaunchRecord& launch, const RunOptions& options, std::string& err) {
    ::testing::internal::CaptureStderr();
    const int status = RunDosBox(launch, options);
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  std::string bin_, work_, oldPath_;
};

// A stand-in for DOSBox's IPX tunnel server on 127.0.0.1: to each
// registration it answers with the next reply of its list (the last one
// repeats; an empty one is no answer), and notes where they came from.
class TunnelServer {
 public:
  // The list must hold at least one reply, because Serve uses its size minus one as the last
  // index. The socket is bound and port_ filled in before the thread starts, so Port() is valid as
  // soon as the object exists.
  explicit TunnelServer(std::vector<std::vector<unsigned char>> replies) : replies_(std::move(replies)) {
    socket_ = LoopbackSocket(SOCK_DGRAM, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the thread uses the socket until it has ended, so the socket is closed only
  // after the join. The join can take up to one poll interval, 50 ms.
  ~TunnelServer() {
    stop_ = true;
    thread_.join();
    close(socket_);
  }
  int Port() const { return port_; }
  int Registrations() const { return registrations_; }
  // Counts distinct source ports. A client that opened a new socket for each attempt would raise
  // this number along with Registrations().
  size_t Senders() const { return senders_.size(); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd ready = {socket_, POLLIN, 0};
      // The timeout brings the loop back to stop_ even when no packet arrives. A timeout and a
      // failed poll both just start another round.
      if (poll(&ready, 1, 50) <= 0) continue;
      // Larger than a registration on purpose: a longer datagram shows its excess length here
      // instead of being cut down to 30 bytes and passing the check below.
      unsigned char packet[64];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(socket_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
      // A registration is a bare IPX header, 30 bytes long. Other sizes, and the -1 of a failed
      // receive, are neither counted nor answered.
      if (n != 30) continue;
      senders_.insert(ntohs(from.sin_port));
      // With four replies, registrations 0 to 3 take entries 0 to 3, and a fifth takes min(4, 3) =
      // 3, the last one again.
      const std::vector<unsigned char>& reply = replies_[std::min<size_t>(registrations_, replies_.size() - 1)];
      // Counted before the reply goes out, so a client that has its answer is already included in
      // the number the test reads.
      ++registrations_;
      if (!reply.empty()) sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }
  std::vector<std::vector<unsigned char>> replies_;
  int socket_ = -1;
  int port_ = 0;
  // Set by the test's thread and read by the serving one, hence atomic; registrations_ crosses
  // between them the other way.
  std::atomic<bool> stop_{false};
  std::atomic<int> registrations_{0};
  std::set<int> senders_;
  std::thread thread_;
};

// What kob prints once DOSBox is about to start.
const std::string StartLine = "Starting DOSBox on it, with this directory as drive C: (KOBBOX.CONF).\n";

// DOSBox 0.74's reply to a registration.
const std::vector<unsigned char> TunnelReply = {0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x56, 0,    0,    0,    0,
                                                0x7F, 0,    0,    1,    0x9A, 0xC2, 0x00, 0x02, 0,    0,
                                                0,    1,    0,    0,    0,    0,    0x4D, 0xBC, 0x00, 0x02};

TEST_F(RunDosBoxTest, WritesTheConfigurationAsDosTextAndRunsDosBoxOnIt) {
  StandIn("exit 0");
  // The joining side waits for the tunnel server: what is no reply to a
  // registration (too short, a wrong checksum, silence) does not count.
  std::vector<unsigned char> wrongChecksum = TunnelReply;
  // Only one byte changes and the length stays at 30, so the reply can be turned down for its
  // contents alone.
  wrongChecksum[1] = 0;
  // The replies in order are silence, 29 bytes, a wrong checksum and a good one. DOSBox may
  // therefore start only after the fourth registration, which is the count checked below.
  TunnelServer server(
      {{}, std::vector<unsigned char>(TunnelReply.begin(), TunnelReply.end() - 1), wrongChecksum, TunnelReply});
  const std::string port = std::to_string(server.Port());
  std::string err;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(Launch(LaunchRecord::IPX), Options("127.0.0.1", server.Port()), err), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Waiting for the game at 127.0.0.1:" + port + " ... (Ctrl-C to stop)\n" + StartLine);
  EXPECT_EQ(err, UncheckedLine(server.Port()));
  EXPECT_EQ(server.Registrations(), 4);
  EXPECT_EQ(server.Senders(), 1u);  // one socket for the whole wait: one client in the server's table
  EXPECT_EQ(Get("KOBBOX.CONF"),
            "# KOBBOX.CONF: DOSBox's part of the launch in KOBLAN.BAT, written by kob --dosbox.\r\n"
            "# Run it by hand in this directory: dosbox -userconf -conf KOBBOX.CONF\r\n"
            "\r\n[ipx]\r\nipx=true\r\n"
            "\r\n[autoexec]\r\nmount -u c >nul\r\nmount c \"" +
                work_ +
                "\"\r\nc:\r\n"
                "ipxnet connect 127.0.0.1 " +
                port + "\r\ncall KOBLAN.BAT\r\nexit\r\n");
  const std::string record = ReadRecord();
  // The record holds the directory and then one argument per line, so this also shows that there
  // are no further arguments and that the blank in the directory did no harm.
  EXPECT_EQ(record.substr(0, record.find("SigIgn")), work_ + "\n-userconf\n-conf\nKOBBOX.CONF\n");
  EXPECT_EQ(Get("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
}

TEST_F(RunDosBoxTest, DosBoxGetsTheKeyboardSignalsThatKobIgnoresMeanwhile) {
  // Even when kob itself was started with them ignored.
  struct sigaction ignore {
  }, before{}, after{};
  ignore.sa_handler = SIG_IGN;
  // The old action is kept in before, to be put back at the end of the test. Ignored signals stay
  // ignored across exec, so without a reset in the child DOSBox would inherit this one.
  sigaction(SIGQUIT, &ignore, &before);
  // The stand-in sends Ctrl-C to kob, which must live on.
  StandIn("kill -INT $PPID; exit 0");
  std::string err;
  EXPECT_EQ(Run(Launch(LaunchRecord::Single), Options(), err), 0);
  const std::string record = ReadRecord();
  const size_t at = record.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << record;
  // "SigIgn:" is 7 characters long, and a hexadecimal mask follows it. Signal n has bit n - 1:
  // SIGINT, number 2, is 0x2 and SIGQUIT, number 3, is 0x4. stoull skips the tab before the mask
  // and stops at the line end.
  const unsigned long long ignored = std::stoull(record.substr(at + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGINT - 1)), 0U) << record;
  EXPECT_EQ(ignored & (1ULL << (SIGQUIT - 1)), 0U) << record;
  // kob's own dispositions are back as they were.
  sigaction(SIGQUIT, &before, &after);
  // This is the action found while restoring the old one, so it shows that RunDosBox put back the
  // ignored state it had met and not the default.
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  // A null new action only asks for the current one.
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST_F(RunDosBoxTest, DosBoxsEndIsToldTrulyAndGivesKobsStatus) {
  for (const EndCase& c : EndCases("DOSBox")) {
    SCOPED_TRACE(c.script);
    StandIn(c.script);
    std::string err;
    EXPECT_EQ(Run(Launch(LaunchRecord::Single), Options(), err), c.status);
    EXPECT_EQ(err, c.err);
  }
  EXPECT_EQ(Get("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
}

TEST_F(RunDosBoxTest, AMissingDosBoxNamesItsPackageAndLeavesTheFiles) {
  setenv("PATH", bin_.c_str(), 1);  // empty: no dosbox anywhere
  // Alone, and hosting: nobody is told how to join a game that cannot start.
  for (LaunchRecord::Connection connection : {LaunchRecord::Single, LaunchRecord::IPX}) {
    std::string err;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(Launch(connection), Options(), err), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err,
              "kob: dosbox is not installed (Debian package dosbox); KOBLAN.BAT and KOBBOX.CONF are left "
              "for dosbox -userconf -conf KOBBOX.CONF\n");
    EXPECT_EQ(Get("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
    EXPECT_EQ(Get("KOB.TMP"), "-warp 1\r\n");
    // The configuration is written before dosbox turns out to be missing, so the command in the
    // message can be used as it stands. Launches that are refused earlier leave no such file.
    EXPECT_TRUE(Exists("KOBBOX.CONF"));
  }
}

TEST_F(RunDosBoxTest, ModemAndTcpIpStartNothing) {
  StandIn("exit 0");
  for (auto connection : {LaunchRecord::Modem, LaunchRecord::TCP}) {
    std::string err;
    EXPECT_EQ(Run(Launch(connection, 1), Options(), err), 1);
    EXPECT_EQ(err, "kob: " + DosBoxRefusal(Launch(connection, 1), Options()) + "\n");
  }
  // The refusal comes before anything is written or started, so even with a working dosbox on PATH
  // there is neither a record nor a configuration.
  EXPECT_FALSE(std::filesystem::exists(Record()));
  EXPECT_FALSE(Exists("KOBBOX.CONF"));
  EXPECT_EQ(Get("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
}

TEST_F(RunDosBoxTest, RewritesAnExistingConfigurationInAnyCase) {
  StandIn("exit 0");
  Put("kobbox.conf", "old\r\n");
  std::string err;
  EXPECT_EQ(Run(Launch(LaunchRecord::Single), Options(), err), 0);
  EXPECT_EQ(Get("kobbox.conf").substr(0, 14), "# KOBBOX.CONF:");
  // To DOS both spellings are one file, but Linux would keep two. The existing name has to be
  // reused, and also passed to DOSBox, which opens the file on the Linux side.
  EXPECT_FALSE(Exists("KOBBOX.CONF"));
  EXPECT_NE(ReadRecord().find("\n-conf\nkobbox.conf\n"), std::string::npos) << ReadRecord();
}

TEST_F(RunDosBoxTest, AJoiningSideStartsNoDosBoxWhileNoHostAnswers) {
  StandIn("exit 0");
  // A UDP port nobody answers on, and a TCP port nobody listens on.
  TunnelServer silent(std::vector<std::vector<unsigned char>>(1));
  // Binding a socket and closing it again yields a port number that was free a moment ago, so a
  // connection to it is refused.
  const int closed = [] {
    int port = 0;
    close(LoopbackSocket(SOCK_STREAM, port));
    return port;
  }();
  struct Case {
    LaunchRecord::Connection connection;
    int port;
  } cases[] = {{LaunchRecord::IPX, silent.Port()}, {LaunchRecord::Serial, closed}};
  for (const Case& c : cases) {
    RunOptions options = Options("127.0.0.1", c.port);
    // Keeps the test short, and is the "1 s" in the expected message.
    options.waitSeconds = 1;
    std::string err;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(Launch(c.connection, 1), options, err), 1);
    // Only the start line is ruled out, as the notice about waiting for the host may well be on
    // stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Starting DOSBox"), std::string::npos);
    EXPECT_EQ(err, "kob: the game at 127.0.0.1:" + std::to_string(c.port) + " did not answer in 1 s (see --wait)\n");
    EXPECT_FALSE(std::filesystem::exists(Record()));
  }
}

TEST_F(RunDosBoxTest, TheSerialLinkJoinsOnceTheNullModemServerTakesAConnection) {
  StandIn("exit 0");
  int port = 0;
  const int listener = LoopbackSocket(SOCK_STREAM, port);
  ASSERT_GE(listener, 0);
  // Nothing here ever calls accept: the kernel completes connections for a listening socket by
  // itself, and that is enough for kob to see the server as present.
  ASSERT_EQ(listen(listener, 4), 0);
  std::string err;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(Launch(LaunchRecord::Serial, 2), Options("127.0.0.1", port), err), 0);
  // The first attempt succeeds, so no line about waiting comes before the start line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), StartLine);
  EXPECT_EQ(err, UncheckedLine(port));
  EXPECT_TRUE(std::filesystem::exists(Record()));
  close(listener);
}

TEST_F(RunDosBoxTest, TheHostingSideSaysHowToJoin) {
  StandIn("exit 0");
  std::string err;
  for (auto [connection, line] : {std::pair{LaunchRecord::IPX, "over IPX, on UDP port 19900.\n"},
                                  std::pair{LaunchRecord::Serial, "over the serial cable, on TCP port 19900.\n"}}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(Launch(connection, 1), Options(), err), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("The others type: kob --dosbox --peer "), std::string::npos) << out;
    // Without discovery a host cannot be found by --join, so it must not be offered; the test
    // AHostFoundByJoinSaysSo covers the opposite case.
    EXPECT_EQ(out.find("--join"), std::string::npos) << out;
  }
}

// --join: the host found by kob's discovery (on loopback here) is joined
// as with --peer: DOSBox's link goes to its address and port.
TEST_F(RunDosBoxTest, JoinFindsTheHostAndLinksDosBoxToIt) {
  StandIn("exit 0");
  FileDigest iwad;
  std::string why, err;
  // The game that alpha offers carries the digest of this directory's own DOOM2.WAD, so both sides
  // have the same IWAD.
  ASSERT_TRUE(DigestFile("DOOM2.WAD", iwad, why)) << why;
  GameDescription game = HostedGame("alpha", 2, iwad);
  game.runner = GameDescription::DosBox;
  game.family = GameDescription::NoFamily;
  TunnelServer tunnel({TunnelReply});
  // Must come before alpha is made, because alpha answers on the discovery port chosen here.
  RunOptions options = LoopbackSearch(Options());
  options.join = true;
  options.joinName = "alpha";  // the only game of that name: no picker
  LoopbackHost alpha(game, options.discoveryPort, tunnel.Port());
  ASSERT_TRUE(alpha.Ready());
  LaunchRecord launch = Launch(LaunchRecord::IPX);
  launch.players = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(launch, options, err), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Joining alpha (127.0.0.1): DOOM 2 over IPX, 1 of 2 players\n" + StartLine);
  // There is no line about an unchecked host here, since alpha does describe its game.
  EXPECT_EQ(err, "");
  EXPECT_NE(Get("KOBBOX.CONF").find("\nipxnet connect 127.0.0.1 " + std::to_string(tunnel.Port()) + "\r\n"),
            std::string::npos)
      << Get("KOBBOX.CONF");
  EXPECT_GE(tunnel.Registrations(), 1);
}

// With kob's discovery, a hosting DOSBox is found by --join too.
TEST_F(RunDosBoxTest, AHostFoundByJoinSaysSo) {
  StandIn("exit 0");
  std::string err;
  LaunchRecord launch = Launch(LaunchRecord::Serial, 1);
  launch.players = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(launch, LoopbackSearch(Options()), err), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("The others type: kob --dosbox --peer "), std::string::npos) << out;
  EXPECT_NE(out.find("             or: kob --dosbox --join   (on this network)\n"), std::string::npos) << out;
}

TEST_F(RunDosBoxTest, TheLastPortIsRefusedToAHost) {
  StandIn("exit 0");
  std::string err;
  testing::internal::CaptureStdout();
  // A host uses the port after the game's for its description. 65535 + 1 does not fit in a port
  // number, while 65534 still leaves 65535. The status is 2, unlike the 1 of launches that fail
  // for a missing file or peer.
  EXPECT_EQ(Run(Launch(LaunchRecord::IPX), Options("", 0, 65535), err), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err,
            "kob: --port 65535 leaves no port for kob's description of the game (the next one): host on 65534 or "
            "below\n");
  EXPECT_FALSE(std::filesystem::exists(Record()));
}

TEST_F(RunDosBoxTest, NothingStartsWhenDosWouldMissAFileOrThePeer) {
  // A label in a host name may have at most 63 characters, and this one has 64.
  const std::string unresolvable = std::string(64, 'x') + ".invalid";  // refused before any query is sent
  const std::string Doom2Sources =
      "DOOM 2's data comes from your own copy of the game (DOOM2.WAD), from Debian's game-data-packager, which "
      "packages the commercial IWADs, or from Freedoom for kob --native (Debian package freedoom).\n";
  struct Case {
    const char* name;
    LaunchRecord launch;
    std::vector<const char*> remove;
    std::string peer;
    std::string err;
  } cases[] = {
      {"the game's program",
       Launch(LaunchRecord::Single),
       {"DOOM2.EXE"},
       "",
       "kob: KOBLAN.BAT starts DOOM2, but there is no DOOM2.COM, DOOM2.EXE or DOOM2.BAT in this directory; without "
       "the DOS game, kob --native plays it in a native engine\n"},
      {"the network driver",
       Launch(LaunchRecord::IPX),
       {"IPXSETUP.EXE"},
       "",
       "kob: KOBLAN.BAT starts IPXSETUP, but there is no IPXSETUP.COM, IPXSETUP.EXE or IPXSETUP.BAT in this "
       "directory; without the DOS game, kob --native plays it in a native engine\n"},
      {"the IWAD",
       Launch(LaunchRecord::Single),
       {"DOOM2.WAD"},
       "",
       "kob: no IWAD DOOM2.WAD in this directory: DOOM2 needs its IWAD; without the DOS game, kob --native plays "
       "it in a native engine\n" +
           Doom2Sources},
      {"the IWAD beside a driver",
       Launch(LaunchRecord::IPX),
       {"DOOM2.WAD"},
       "",
       "kob: no IWAD DOOM2.WAD in this directory: DOOM2 needs its IWAD; without the DOS game, kob --native plays "
       "it in a native engine\n" +
           Doom2Sources},
      {"a WAD file",
       Launch(LaunchRecord::Single),
       {},
       "",
       "kob: the WAD file WADS\\STATION.WAD is not in this directory (drive C:)\n"},
      {"the peer", Launch(LaunchRecord::IPX), {}, unresolvable, "kob: cannot find the computer " + unresolvable},
      {"HERETIC's IWAD, of either name",
       Launch(LaunchRecord::IPX),
       {},
       "",
       "kob: no IWAD HERETIC.WAD or HERETIC1.WAD in this directory: HERETIC needs its IWAD; without the DOS game, "
       "kob --native plays it in a native engine\n"
       "HERETIC's data comes from your own copy of the game (HERETIC.WAD), from Debian's game-data-packager, which "
       "packages the commercial IWADs, or from the shareware HERETIC1.WAD.\n"},
  };
  // The rows are patched by position, 4 being "a WAD file" and 6 the HERETIC one, so a row
  // inserted above them means changing these indices. castle.wad is present as CASTLE.WAD, which
  // leaves STATION.WAD as the only file to complain about.
  cases[4].launch = testing_support::WithParameters(cases[4].launch, "-file castle.wad WADS\\STATION.WAD\n");
  // There is no HERETIC.EXE either, but beside a driver that is only a warning, so the missing
  // IWAD is what stops this launch.
  cases[6].launch.game = "HERETIC";
  Put("CASTLE.WAD", "");
  StandIn("exit 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files are moved aside and not deleted, so the end of the loop can put them back and each
    // case misses only its own.
    for (const char* name : c.remove) std::filesystem::rename(name, std::string(name) + ".away");
    std::string err;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(c.launch, Options(c.peer), err), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no word of starting DOSBox
    // Only the beginning is compared, because the text for the unknown peer may go on with the
    // resolver's reason. That row has no line end of its own, which is why the count below asks
    // for at least one.
    EXPECT_EQ(err.substr(0, c.err.size()), c.err);
    // One line, and for the IWAD where the game's data comes from.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), std::max<long>(1, std::count(c.err.begin(), c.err.end(), '\n')))
        << err;
    EXPECT_FALSE(std::filesystem::exists(Record()));  // DOSBox never started
    EXPECT_FALSE(Exists("KOBBOX.CONF"));
    EXPECT_EQ(Get("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
    EXPECT_EQ(Get("KOB.TMP"), "-warp 1\r\n");
    for (const char* name : c.remove) std::filesystem::rename(std::string(name) + ".away", name);
  }
}

TEST_F(RunDosBoxTest, WhatDosNeedsIsFoundInAnyCaseWithEachExtension) {
  StandIn("exit 0");
  std::filesystem::remove("DOOM2.EXE");
  std::filesystem::remove("DOOM2.WAD");
  std::filesystem::create_directory("Wads");
  Put("Wads/Station.wad", "");
  LaunchRecord launch = Launch(LaunchRecord::Single);
  // Drive C: is the current directory, so this has to find Wads/Station.wad despite the drive
  // letter, the backslashes and the different case.
  launch = testing_support::WithParameters(launch, "-file c:\\wads\\station.wad\n");
  for (const char* program : {"doom2.com", "Doom2.Exe", "DOOM2.bat"}) {
    SCOPED_TRACE(program);
    Put(program, "");
    Put("doom2.wad", "");
    std::string err;
    EXPECT_EQ(Run(launch, Options(), err), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(std::filesystem::exists(Record()));
    // Without this, the record of one pass would make the next look started; the program goes too,
    // so that each pass has a single candidate.
    std::filesystem::remove(Record());
    std::filesystem::remove(program);
  }
  // A directory of the program's name is no program.
  std::filesystem::create_directory("DOOM2.COM");
  std::string err;
  // The IWAD and the WAD file are still in place, so the missing program is what makes this run
  // fail.
  EXPECT_EQ(Run(launch, Options(), err), 1);
  EXPECT_FALSE(std::filesystem::exists(Record()));
}

TEST_F(RunDosBoxTest, TheGamesOwnProgramMissingBesideADriverIsAWarning) {
  StandIn("exit 0");
  std::filesystem::remove("DOOM2.EXE");
  std::string err;
  // IPXSETUP, which the batch file starts, is present, so the launch goes ahead. The same file
  // missing in a single player launch is an error, as it is then the program started directly.
  EXPECT_EQ(Run(Launch(LaunchRecord::IPX), Options(), err), 0);
  EXPECT_EQ(err, "kob: warning: no DOOM2.EXE in this directory for IPXSETUP to start; starting DOSBox all the same\n");
  EXPECT_TRUE(std::filesystem::exists(Record()));
}

TEST_F(RunDosBoxTest, DosBoxsOutputIsShownAndKeptAndAFailedLinkIsTold) {
  // A failed link turns DOSBox's status 0 into 1, but a failure status of its own is kept, as the
  // 4 in the last row shows, and both messages are then printed. The message is found on either
  // stream and quoted without its line end, even when that is \r\n.
  struct Case {
    const char* name;
    const char* script;
    int status;
    const char* err;  // after what the stand-in wrote there
  } cases[] = {
      {"a good run", "echo 'DOSBox version 0.74-3'; echo 'SHELL:Redirect output to nul' >&2; exit 0", 0, ""},
      {"the IPX tunnel", "echo 'Timeout connecting to server at beta'; exit 0", 1,
       "kob: DOSBox found no other side: \"Timeout connecting to server at beta\" (see KOBBOX.LOG)\n"},
      {"an unresolved tunnel", "printf 'IPX: Unable resolve connection to server\\r\\n'", 1,
       "kob: DOSBox found no other side: \"IPX: Unable resolve connection to server\" (see KOBBOX.LOG)\n"},
      {"the null modem, on stderr", "echo 'Serial2: Connection failed.' >&2", 1,
       "kob: DOSBox found no other side: \"Serial2: Connection failed.\" (see KOBBOX.LOG)\n"},
      {"a failed link and a failed DOSBox", "echo 'Serial1: Connection failed.'; exit 4", 4,
       "kob: DOSBox ended with exit status 4\n"
       "kob: DOSBox found no other side: \"Serial1: Connection failed.\" (see KOBBOX.LOG)\n"},
  };
  TunnelServer server({TunnelReply});  // answers kob's question, so DOSBox starts at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old text is longer than the new output, so a log that was overwritten without being
    // emptied first would still show its tail.
    Put("KOBBOX.LOG", "the log of an earlier run, longer than this one's\n");
    StandIn(c.script);
    ::testing::internal::CaptureStdout();
    std::string err;
    const int status = Run(Launch(LaunchRecord::IPX), Options("127.0.0.1", server.Port()), err);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    const std::string log = Get("KOBBOX.LOG");
    // Each stream on to kob's own, both into the log, replaced.
    EXPECT_EQ(log.find("earlier run"), std::string::npos) << log;
    // The stand-in host describes nothing, which is said before DOSBox starts.
    const std::string unchecked = UncheckedLine(server.Port());
    EXPECT_EQ(err.substr(0, unchecked.size()), unchecked);
    // Joining the streams works because the one script that uses both writes to stdout first. In
    // that case the log is the version line followed by the SHELL line, just as out and the rest
    // of err give them, and kob's own messages come after that on stderr.
    EXPECT_EQ(out + err.substr(unchecked.size()), StartLine + log + c.err);
  }
}

TEST_F(RunDosBoxTest, DosBoxRunsWhenItsLogCannotBeKept) {
  StandIn("echo 'DOSBox version 0.74-3'");
  // A directory in the log's place cannot be opened for writing even by root, whom file
  // permissions would not stop.
  std::filesystem::create_directory("kobbox.log");
  ::testing::internal::CaptureStdout();
  std::string err;
  EXPECT_EQ(Run(Launch(LaunchRecord::Single), Options(), err), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), StartLine + "DOSBox version 0.74-3\n");
  // rfind from position 0 tests for a beginning; the system's reason inside the parentheses is
  // left open.
  EXPECT_EQ(err.rfind("kob: warning: kobbox.log cannot be written (", 0), 0u) << err;
  EXPECT_TRUE(std::filesystem::exists(Record()));
}
