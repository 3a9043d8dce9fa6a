// SPDX-License-Identifier: GPL-2.0-or-later
// WATTCP.CFG, the TCP/IP set-up of the DOS games, written from one host row of KOB.LST.
#include "files/wattcp.h"

#include <string>

#include "conio/conio.h"
#include "files/dosfile.h"
#include "files/listfile.h"
#include "version.h"

using namespace conio;

int WriteWATTCP(int Number, const RowList& Lista) {
  std::vector<std::string> word;
  if (Number >= 0 && Number < static_cast<int>(Lista.size())) word = SplitWords(Lista[Number]);
  return WriteWattcpWords(word);
}

int WriteWattcpWords(const std::vector<std::string>& word) {
  // Name, IP address, name server, gateway, netmask, domain list.
  static const char* const what[] = {"Computer name", "Address", "Name server", "Gateway", "Netmask", "Domain list"};
  for (size_t i = 0; i < word.size() && i < 6; ++i) RefuseControlCharacters(word[i], what[i], "WATTCP.CFG");

  LaunchFile file("WATTCP.CFG");
  if (!file.IsOpen()) {
    tty_printf("KOB Error: Couldn't open WATTCP.CFG file\n");
    return -1;
  }
  // Without all six words the file stays empty: half a configuration, or
  // values of another host, would send tcpsetup to the wrong place.
  if (word.size() < 6) return -1;

  std::string text = std::string("; WATTCP.CFG file . Written by KOB ") + KobVersion + "\n";
  text += ";Nombre = " + word[0] + "\n";
  text += "my_ip = " + word[1] + "\n";
  text += "netmask = " + word[4] + "\n";
  text += "nameserver = " + word[2] + "\n";
  text += "gateway = " + word[3] + "\n";
  text += "domainslist = \"" + word[5] + "\"\n";
  file.Write(text);
  return 0;
}
