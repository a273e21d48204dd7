# Where `cmake --install` puts things. The tools go to PREFIX/bin. The module and its
# SampleData go to a folder of their own, which is decided when installing, so that a prefix
# given then (`cmake --install BUILD --prefix P`) moves the module along with the tools:
#   - QUINTARELLO_INSTALL_DIR, when set: that folder; a relative one is taken below the prefix
#     (packagers: -DQUINTARELLO_INSTALL_DIR=lib/vst/Quintarello with any prefix).
#   - otherwise, when the prefix is the installing user's own ~/.local: ~/.vst/Quintarello, the
#     user's VST folder, which hosts search;
#   - otherwise PREFIX/lib/vst/Quintarello (/usr/local/lib/vst and /usr/lib/vst are searched by
#     hosts too).
# A user (not root) who names no prefix gets ~/.local, so a plain `cmake --install BUILD`
# needs no root rights: the tools in ~/.local/bin, the instrument in ~/.vst/Quintarello.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT WIN32 AND DEFINED ENV{HOME})
  execute_process(COMMAND id -u OUTPUT_VARIABLE quintarello_uid OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(quintarello_uid AND NOT quintarello_uid STREQUAL "0")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
  endif()
endif()

# Build folders configured before the folder was decided at install time hold the old
# default, ~/.vst/Quintarello, in their cache, which would keep the module out of any prefix:
# that value, under its old description, is taken as no choice made.
get_property(quintarello_old_help CACHE QUINTARELLO_INSTALL_DIR PROPERTY HELPSTRING)
if(quintarello_old_help STREQUAL "Folder that receives Brevandor and its SampleData on install"
   AND QUINTARELLO_INSTALL_DIR STREQUAL "$ENV{HOME}/.vst/Quintarello")
  unset(QUINTARELLO_INSTALL_DIR CACHE)
endif()
set(QUINTARELLO_INSTALL_DIR "" CACHE STRING
  "Folder that receives Brevandor and its SampleData on install (relative: below the prefix; empty: ~/.vst/Quintarello for the prefix ~/.local, else lib/vst/Quintarello)")

# What the installed tools look for below their own prefix, and an absolute folder named at
# configure time (empty when there is none).
set(QUINTARELLO_MODULE_BELOW_PREFIX "lib/vst/Quintarello")
set(QUINTARELLO_MODULE_ABSOLUTE_DIR "")
if(QUINTARELLO_INSTALL_DIR)
  if(IS_ABSOLUTE "${QUINTARELLO_INSTALL_DIR}")
    set(QUINTARELLO_MODULE_ABSOLUTE_DIR "${QUINTARELLO_INSTALL_DIR}")
  else()
    set(QUINTARELLO_MODULE_BELOW_PREFIX "${QUINTARELLO_INSTALL_DIR}")
  endif()
endif()

# quintarello_install_into_folder(MODULE file | FILE file | DIRECTORY dir CHOSEN folder
#                                 USER folder SYSTEM folder [COMPONENT name]):
# installs a loadable module, a plain file, or a directory with its contents, into a plug-in
# folder computed when installing from the prefix then in force: CHOSEN when not empty (a
# relative one below the prefix), else USER (absolute) for the prefix ~/.local, else SYSTEM
# below the prefix.
function(quintarello_install_into_folder kind path)
  cmake_parse_arguments(ARG "" "COMPONENT;CHOSEN;USER;SYSTEM" "" ${ARGN})
  set(component "")
  if(ARG_COMPONENT)
    set(component COMPONENT ${ARG_COMPONENT})
  endif()
  if(kind STREQUAL "MODULE" OR kind STREQUAL "FILE")
    set(type ${kind})
  else()
    set(type DIRECTORY)
  endif()
  install(CODE "
    set(quintarello_folder [[${ARG_CHOSEN}]])
    if(quintarello_folder STREQUAL \"\")
      if(DEFINED ENV{HOME} AND CMAKE_INSTALL_PREFIX STREQUAL \"\$ENV{HOME}/.local\")
        set(quintarello_folder \"${ARG_USER}\")
      else()
        set(quintarello_folder \"${ARG_SYSTEM}\")
      endif()
    endif()
    if(NOT IS_ABSOLUTE \"\${quintarello_folder}\")
      set(quintarello_folder \"\${CMAKE_INSTALL_PREFIX}/\${quintarello_folder}\")
    endif()
    file(INSTALL DESTINATION \"\${quintarello_folder}\" TYPE ${type} FILES \"${path}\")
    " ${component})
endfunction()

# quintarello_install_into_module_folder(MODULE file | DIRECTORY dir [COMPONENT name]): into
# the VST module's folder, as described at the top.
function(quintarello_install_into_module_folder kind path)
  quintarello_install_into_folder(${kind} "${path}" CHOSEN "${QUINTARELLO_INSTALL_DIR}"
    USER "\$ENV{HOME}/.vst/Quintarello" SYSTEM "lib/vst/Quintarello" ${ARGN})
endfunction()
