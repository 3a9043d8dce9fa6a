#include "files/wattcp.h"

#include <cstdio>
#include <string>

#include "conio/conio.h"
#include "files/dostext.h"
#include "files/listfile.h"

int WriteWATTCP(int Number, const RowList& Lista) {
  FILE* file = fopen("WATTCP.CFG", "wb");
  if (!file) {
    tty_printf("KOB Error: Couldn't open WATTCP.CFG file\n");
    return -1;
  }

  // Name, IP address, name server, gateway, netmask, domain list. Without all
  // six the file stays empty: half a configuration, or values of another
  // host, would send tcpsetup to the wrong place.
  std::vector<std::string> word;
  if (Number >= 0 && Number < static_cast<int>(Lista.size())) word = SplitWords(Lista[Number]);
  if (word.size() < 6) {
    fclose(file);
    return -1;
  }

  std::string text = "; WATTCP.CFG file . Written by KOB 1.1g\n";
  text += ";Nombre = " + word[0] + "\n";
  text += "my_ip = " + word[1] + "\n";
  text += "netmask = " + word[4] + "\n";
  text += "nameserver = " + word[2] + "\n";
  text += "gateway = " + word[3] + "\n";
  text += "domainslist = \"" + word[5] + "\"\n";
  const std::string dos = ToDosText(text);
  fwrite(dos.data(), 1, dos.size(), file);  // write errors are not reported
  fclose(file);
  return 0;
}
