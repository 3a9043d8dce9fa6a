// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.CFG: whatever the file holds, the settings read from it are written
// and read back unchanged, and the written file is the settings text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/config.h"
#include "fuzz_support.h"
#include "model/settings.h"
#include "support/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("config");
  fuzz::ClearWorkDir();
  ScriptedConsole console;  // ReadConfig may print on the panel screen
  fuzz::Put("KOB.CFG", std::string(reinterpret_cast<const char*>(data), size));

  Settings settings;
  ReadConfig(settings);
  fuzz::Check(strlen(settings._Telefono) < TelefonoSize, "the phone number fits its field");
  const std::string first = fuzz::SettingsText(settings);

  WriteConfig(settings);
  const std::string written = fuzz::Get("KOB.CFG");
  fuzz::Check(fuzz::Listing() == "KOB.CFG ", "saving leaves KOB.CFG alone in the directory", fuzz::Listing());
  // Every line end is CR LF, and no Ctrl-Z cuts the file short.
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\n') fuzz::Check(i > 0 && written[i - 1] == '\r', "every line end is CR LF", written);
    fuzz::Check(written[i] != 26, "no Ctrl-Z in the settings", written);
  }

  settings = Settings{};
  ReadConfig(settings);
  fuzz::Check(fuzz::SettingsText(settings) == first, "settings read, written and read again are the same",
              first + "\n  became " + fuzz::SettingsText(settings) + "\n  written " + written);
  return 0;
}
