// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/dosbox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/dosname.h"
#include "files/dostext.h"
#include "runner/router.h"

namespace {

// DOSBox 0.74 keeps "local directory PATH/" of a mounted drive in 256 bytes
// and aborts on a longer path; keep well below that.
constexpr size_t LongestMountPath = 200;

const char* const ConfigName = "KOBBOX.CONF";

int HostPort(const RunOptions& options) { return options.port ? options.port : DosBoxDefaultPort; }

// The joining side reaches the port given with --peer, or else --port, the
// same number both sides can type.
int PeerPort(const RunOptions& options) { return options.peerPort ? options.peerPort : HostPort(options); }

bool NeedsLink(const LaunchRecord& launch) {
  return launch.connection == LaunchRecord::IPX || launch.connection == LaunchRecord::Serial;
}

}  // namespace

std::string DosBoxRefusal(const LaunchRecord& launch, const RunOptions& options) {
  if (launch.connection == LaunchRecord::Modem)
    return "DOSBox 0.74 cannot carry a modem game (its modem dials host names, KOB.TMP holds only the "
           "digits of the number): the launch files are written; play over the serial cable or IPX with "
           "--dosbox, or run KOBLAN.BAT on a DOS machine";
  if (launch.connection == LaunchRecord::TCP)
    return "DOSBox 0.74 has no network card for the packet driver of tcpsetup: the launch files are "
           "written; play over IPX or the serial cable with --dosbox, or run KOBLAN.BAT on DOS machines";
  if (NeedsLink(launch) && options.peerHost.find(':') != std::string::npos)
    return "DOSBox 0.74 reaches its peer over IPv4 only: give --peer a host name or an IPv4 address";
  return "";
}

std::string DosBoxMountPath(const std::string& directory) {
  // MOUNT takes a quoted argument up to the next '"', with no escape for a
  // quote inside, and the autoexec is a batch file: "%%" stands for '%' and
  // control characters are dropped. A path that cannot be written that way
  // is mounted as ".", the directory DOSBox is started in.
  bool plain = !directory.empty() && directory.size() <= LongestMountPath;
  for (unsigned char c : directory)
    if (c == '"' || c < 32 || c == 127) plain = false;
  if (!plain) return ".";
  std::string quoted = "\"";
  for (char c : directory) {
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string DosBoxConfig(const LaunchRecord& launch, const RunOptions& options, const std::string& directory) {
  const bool joining = !options.peerHost.empty();
  std::string config =
      "# KOBBOX.CONF: DOSBox's part of the launch in KOBLAN.BAT, written by kob --dosbox.\n"
      "# Run it by hand in this directory: dosbox -userconf -conf KOBBOX.CONF\n";
  std::string link;
  if (launch.connection == LaunchRecord::IPX) {
    config += "\n[ipx]\nipx=true\n";
    link = joining ? "ipxnet connect " + options.peerHost + " " + std::to_string(PeerPort(options)) + "\n"
                   : "ipxnet startserver " + std::to_string(HostPort(options)) + "\n";
  } else if (launch.connection == LaunchRecord::Serial) {
    // SERSETUP without a COM line uses COM1.
    const int com = launch.com >= 1 && launch.com <= 4 ? launch.com : 1;
    config += "\n[serial]\nserial" + std::to_string(com) + "=nullmodem";
    config += joining ? " server:" + options.peerHost + " port:" + std::to_string(PeerPort(options)) + "\n"
                      : " port:" + std::to_string(HostPort(options)) + "\n";
  }
  // The user's own autoexec runs first; a C: it mounted gives way to ours.
  config += "\n[autoexec]\n"
            "mount -u c >nul\n"
            "mount c " + DosBoxMountPath(directory) + "\n"
            "c:\n" + link +
            "call KOBLAN.BAT\n"
            "exit\n";
  return config;
}

int RunDosBox(const LaunchRecord& launch, const RunOptions& options) {
  const std::string refusal = DosBoxRefusal(launch, options);
  if (!refusal.empty()) {
    fprintf(stderr, "kob: %s\n", refusal.c_str());
    return 1;
  }
  std::error_code ignored;
  const std::string directory = std::filesystem::current_path(ignored).string();
  // Like the launch files, an existing KOBBOX.CONF in any case is the one rewritten.
  const std::string config = DosName(ConfigName);
  if (!WriteDosText(config.c_str(), DosBoxConfig(launch, options, directory))) {
    fprintf(stderr, "kob: could not write %s: %s\n", config.c_str(), strerror(errno));
    return 1;
  }

  PortMapSession router(PortToOpen(options, launch.connection, options.peerHost.empty()));
  fputs(PortMapLines(RunOptions::DosBox, router.Result(), router.Request()).c_str(), stdout);
  fflush(stdout);
  std::string why;
  const int status = RunProgram({"dosbox", "-userconf", "-conf", config}, why);
  router.Close();
  if (status < 0 && errno == ENOENT) {
    fprintf(stderr,
            "kob: dosbox is not installed (Debian package dosbox); KOBLAN.BAT and %s are left for "
            "dosbox -userconf -conf %s\n",
            config.c_str(), config.c_str());
    return 1;
  }
  if (status < 0) {
    fprintf(stderr, "kob: could not start DOSBox: %s\n", why.c_str());
    return 1;
  }
  if (status > 128) {
    fprintf(stderr, "kob: DOSBox was ended by signal %d (%s)\n", status - 128, strsignal(status - 128));
  } else if (status != 0) {
    fprintf(stderr, "kob: DOSBox failed with exit status %d\n", status);
  }
  return status;
}
