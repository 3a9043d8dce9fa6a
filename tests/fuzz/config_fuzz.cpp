// KOB.CFG: whatever the file holds, the settings read from it are written
// and read back unchanged, and the written file is the settings text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "conio/scripted.h"
#include "files/config.h"
#include "fuzz_support.h"
#include "panel/settings.h"

namespace {

// Every stored field, as text, for comparing and for failure messages.
std::string Settings() {
  std::string s;
  for (int item = 0; item < 26; ++item) s += std::to_string(*FlagOfItem(item)) + ",";
  for (int16_t v : {_Turbo, _Timer, _Skill, _ED1, _LD1, _LD2, _LH, HexenClass}) s += std::to_string(v) + ",";
  s += std::string("[") + _Telefono + "]";
  for (int16_t mark : _Wads) s += " " + std::to_string(mark);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("config");
  fuzz::ClearWorkDir();
  ScriptedConsole console;  // ReadConfig may print on the panel screen
  fuzz::Put("KOB.CFG", std::string(reinterpret_cast<const char*>(data), size));

  SetDefaultSettings();
  ReadConfig();
  fuzz::Check(strlen(_Telefono) < TelefonoSize, "the phone number fits its field");
  const std::string first = Settings();

  WriteConfig();
  const std::string written = fuzz::Get("KOB.CFG");
  fuzz::Check(fuzz::Listing() == "KOB.CFG ", "saving leaves KOB.CFG alone in the directory", fuzz::Listing());
  // Every line end is CR LF, and no Ctrl-Z cuts the file short.
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\n') fuzz::Check(i > 0 && written[i - 1] == '\r', "every line end is CR LF", written);
    fuzz::Check(written[i] != 26, "no Ctrl-Z in the settings", written);
  }

  SetDefaultSettings();
  ReadConfig();
  fuzz::Check(Settings() == first, "settings read, written and read again are the same",
              first + "\n  became " + Settings() + "\n  written " + written);
  return 0;
}
