# SPDX-License-Identifier: GPL-2.0-or-later
# The layers and the one table of what each may use (KOB_LAYER_USES, below):
# one static library per layer, kob_<layer>, made of the sources of the
# layer's folder.
#
# Includes: every layer gets a folder of its own in the build tree,
# layers/<layer>/, that holds a link to its own folder and to the folder of
# each layer its row of the table names, and nothing else; that folder is the
# only include path the layer's sources have. A header of any other layer is
# not there to be found, so an include that is not allowed fails to compile
# ("No such file or directory"). What a layer uses is not passed on: a layer
# that includes a header of another, which includes a third, uses the third
# as well, and its row says so. Sources include by folder,
# "panel/options.h"; an include that climbs out of its folder ("../app/...")
# would get round that and is refused by the layer test.
#
# Calls: each library links the libraries of its row (and so theirs in
# turn). kob_<layer>_linked is a program of the layer's whole library (every
# object, used or not) and only those, so a call or a variable that reaches
# a layer the table does not allow is an undefined reference and fails the
# link.
#
# Curses: only the terminal device's sources (KOB_TERMINAL_DEVICE) get curses'
# include path. Debian's curses.h lies in /usr/include, which no include path
# can take away, so every other source of the build is compiled with
# cmake/no_curses.h in front, which poisons names that curses.h and term.h
# declare: including either anywhere else stops the build.

# LAYER: the layers it may use. Bottom first: a row names only rows above it.
set(KOB_LAYER_USES
  "conio:"
  "window: conio"
  "model:"
  "files: conio model"
  "panel: window model files conio"
  "launch: files model conio"
  "process: files"
  "net: process files"
  "runner: net process launch files model conio"
  "app: runner panel launch net process files model window conio")

set(KOB_NO_CURSES_HEADER ${CMAKE_CURRENT_LIST_DIR}/no_curses.h)
add_compile_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KOB_TERMINAL_DEVICE>>>:-include${KOB_NO_CURSES_HEADER}>")

# A program of the whole of `library` and what it links, for the link check.
function(kob_link_check name library)
  add_executable(${name} ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/layer_main.cpp)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# kob_layers(EXCLUDE FILE... DEVICE FILE... GENERATED DIR): the libraries
# of the table's layers. EXCLUDE: sources of the folders that belong to no
# layer library (the entry point). DEVICE: the terminal device's sources,
# part of the console layer, the only ones that see curses. GENERATED: what
# the build makes for the sources (version.h), on every layer's path.
function(kob_layers)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "GENERATED" "EXCLUDE;DEVICE")
  list(TRANSFORM arg_EXCLUDE PREPEND ${CMAKE_SOURCE_DIR}/)
  list(TRANSFORM arg_DEVICE PREPEND ${CMAKE_SOURCE_DIR}/)
  set(all "")
  foreach(row ${KOB_LAYER_USES})
    string(REGEX MATCH "^[a-z]+" layer "${row}")
    string(REGEX REPLACE "^[a-z]+:" "" uses "${row}")
    separate_arguments(uses)
    foreach(used ${uses})
      if(NOT used IN_LIST all)
        message(FATAL_ERROR "Layer ${layer} uses ${used}, which is no layer below it")
      endif()
    endforeach()
    set(root ${CMAKE_BINARY_DIR}/layers/${layer})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(seen ${layer} ${uses})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${seen} ${root}/${seen} SYMBOLIC)
    endforeach()
    set_property(GLOBAL PROPERTY KOB_LAYER_ROOT_${layer} ${root})

    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
    list(REMOVE_ITEM sources ${arg_EXCLUDE} ${arg_DEVICE})
    add_library(kob_${layer} STATIC ${sources})
    target_include_directories(kob_${layer} PRIVATE ${root} ${arg_GENERATED})
    foreach(used ${uses})
      # Private: the library links what it uses, and its users get none of
      # its include paths.
      target_link_libraries(kob_${layer} PRIVATE kob_${used})
    endforeach()
    if(layer STREQUAL "conio")
      # The console, with the terminal device inside.
      add_library(kob_terminal_device OBJECT ${arg_DEVICE})
      set_target_properties(kob_terminal_device PROPERTIES KOB_TERMINAL_DEVICE ON)
      target_include_directories(kob_terminal_device PRIVATE ${root} ${arg_GENERATED} ${CURSES_INCLUDE_DIRS})
      target_link_libraries(kob_${layer} PRIVATE kob_terminal_device)
      target_link_libraries(kob_${layer} PUBLIC ${CURSES_LIBRARIES})
    endif()
    kob_link_check(kob_${layer}_linked kob_${layer})
    list(APPEND all ${layer})
  endforeach()

  # Whatever is no layer and sees them all: the tests and their doubles.
  set(root ${CMAKE_BINARY_DIR}/layers/all)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(layer ${all})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  endforeach()
  add_library(kob_all_layers INTERFACE)
  target_include_directories(kob_all_layers INTERFACE ${root} ${arg_GENERATED})
endfunction()

# A source of `layer` outside its folder (the entry point, the layer test's
# probes): compiled with the layer's include path, linked with its library.
function(kob_layer_source target layer)
  get_property(root GLOBAL PROPERTY KOB_LAYER_ROOT_${layer})
  target_include_directories(${target} PRIVATE ${root} ${KOB_GENERATED_DIR})
  target_link_libraries(${target} PRIVATE kob_${layer})
endfunction()
