// SPDX-License-Identifier: GPL-2.0-or-later
// The entry point of a layer's link check (cmake/Layers.cmake): the program
// is never run, it only has to link.
int main() { return 0; }
