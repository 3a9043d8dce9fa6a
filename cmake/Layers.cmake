# SPDX-License-Identifier: GPL-2.0-or-later
# One static library per layer, kob_<layer>, made of the sources of the
# layer's folder. The layers come bottom first (the list in the top
# CMakeLists.txt); each library links the one below it and so all below.
#
# Includes: every layer gets a folder of its own in the build tree,
# layers/<layer>/, that holds a link to its own folder and to each folder
# below it and nothing else; that folder is the only include path the layer
# has. A header of a layer above is not there to be found, so an include that
# runs up fails to compile ("No such file or directory"). Sources include by
# folder, "panel/options.h"; an include that climbs out of its folder
# ("../app/...") would get round that and is refused by the layer test.
#
# Calls: kob_<layer>_linked is a program of the layer's whole library (every
# object, used or not) and only the layers below, so a call or a variable that
# runs up is an undefined reference and fails the link.
#
# Curses: only the terminal device's sources (KOB_TERMINAL_DEVICE) get curses'
# include path. Debian's curses.h lies in /usr/include, which no include path
# can take away, so every other source of the build is compiled with
# cmake/no_curses.h in front, which poisons names that curses.h and term.h
# declare: including either anywhere else stops the build.

set(KOB_NO_CURSES_HEADER ${CMAKE_CURRENT_LIST_DIR}/no_curses.h)
add_compile_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KOB_TERMINAL_DEVICE>>>:-include${KOB_NO_CURSES_HEADER}>")

# A program of the whole of `library` and what it links, for the link check.
function(kob_link_check name library)
  add_executable(${name} ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/layer_main.cpp)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# kob_layers(LAYER... EXCLUDE FILE... DEVICE FILE...): the libraries of the
# layers, bottom first. EXCLUDE: sources of the folders that belong to no
# layer library (the entry point). DEVICE: the terminal device's sources,
# part of the lowest layer, the only ones that see curses.
function(kob_layers)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "EXCLUDE;DEVICE")
  list(TRANSFORM arg_EXCLUDE PREPEND ${CMAKE_SOURCE_DIR}/)
  list(TRANSFORM arg_DEVICE PREPEND ${CMAKE_SOURCE_DIR}/)
  set(below "")
  foreach(layer ${arg_UNPARSED_ARGUMENTS})
    set(root ${CMAKE_BINARY_DIR}/layers/${layer})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(seen ${below} ${layer})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${seen} ${root}/${seen} SYMBOLIC)
    endforeach()

    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
    list(REMOVE_ITEM sources ${arg_EXCLUDE} ${arg_DEVICE})
    add_library(kob_${layer} STATIC ${sources})
    target_include_directories(kob_${layer} PUBLIC ${root})
    if(below)
      list(GET below -1 previous)
      target_link_libraries(kob_${layer} PUBLIC kob_${previous})
    else()
      # The lowest layer: the console, with the terminal device inside.
      add_library(kob_terminal_device OBJECT ${arg_DEVICE})
      set_target_properties(kob_terminal_device PROPERTIES KOB_TERMINAL_DEVICE ON)
      target_include_directories(kob_terminal_device PRIVATE ${root} ${CURSES_INCLUDE_DIRS})
      target_link_libraries(kob_${layer} PRIVATE kob_terminal_device)
      target_link_libraries(kob_${layer} PUBLIC ${CURSES_LIBRARIES})
    endif()
    kob_link_check(kob_${layer}_linked kob_${layer})
    list(APPEND below ${layer})
  endforeach()
endfunction()
