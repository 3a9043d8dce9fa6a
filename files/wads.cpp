// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/wads.h"

#include "files/listfile.h"
#include "model/settings.h"

std::vector<std::string> MarkedWads(const int16_t* ListaWads) {
  RowList ListaFicheros;
  LeeWads("KOB.LST", ListaFicheros);
  std::vector<std::string> names;
  // A mark is a row position. One that names no entry any more (the list
  // lost entries, or KOB.CFG was edited) is skipped, and so is a mark seen
  // before, so the line never takes another row's name or repeats one. A
  // marks list without its -1 ends with the array.
  bool used[WadMarks] = {};
  for (int i = 0; i < WadMarks && ListaWads[i] != -1; ++i) {
    const int mark = ListaWads[i];
    if (mark < 0 || mark >= WadMarks || used[mark]) continue;
    used[mark] = true;
    std::vector<std::string> words = SplitWords(ListaFicheros[mark]);
    if (words.size() < 2) continue;
    names.push_back(words[1]);
  }
  return names;
}

int AddWads(const int16_t* ListaWads, std::string& String) {
  String += "-file ";
  for (const std::string& name : MarkedWads(ListaWads)) String += name + " ";
  String += "\n";
  return 0;
}
