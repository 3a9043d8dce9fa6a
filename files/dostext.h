// DOS text files: lines end in CR LF on disk; on reading a CR before a LF is
// dropped and a Ctrl-Z (26) ends the file.
#pragma once

#include <string>

// Reads the whole file as DOS text. False when it cannot be opened.
bool ReadDosText(const char* name, std::string& text);
// "\n" becomes CR LF.
std::string ToDosText(const std::string& text);
// Creates or truncates the file and writes the text with CR LF line ends.
bool WriteDosText(const char* name, const std::string& text);
// Writes the text to a temporary file beside it, flushes it to disk and
// renames it over name, so the old file stays whole when anything fails.
bool ReplaceDosText(const char* name, const std::string& text);
