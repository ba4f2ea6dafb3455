# The rooms of the sources and what each may use: the one place the layering is written.
# tests/layering/check_includes.cmake reads it to check every include, and the build
# (zandrel_check_room_links, cmake/Layering.cmake) to check that each room's library links
# exactly the libraries of the rooms it may use, so neither can drift from it.
#
# zandrel_allow(ROOM TARGET USES...): ROOM (a folder from the top, or a single header) is built
# as TARGET and may include from itself and USES. A TARGET of "-" is not built by the Linux
# build (machine/dos has a build of its own); its includes are checked all the same.
set(zandrel_rooms "")
macro(zandrel_allow room target)
  list(APPEND zandrel_rooms ${room})
  set(zandrel_room_target_${room} ${target})
  set(zandrel_room_uses_${room} ${ARGN})
endmacro()

zandrel_allow(base             zandrel_base)
zandrel_allow(hw               zandrel_hw)
zandrel_allow(machine.h        zandrel_machine_interface hw)
zandrel_allow(x86_ports.h      zandrel_machine_x86_ports)
zandrel_allow(report           zandrel_report disk machine.h base hw)
zandrel_allow(disk             zandrel_disk machine.h base hw)
zandrel_allow(search           zandrel_search disk report base hw)
zandrel_allow(program          zandrel_program search disk report machine.h base hw)
zandrel_allow(document         zandrel_document)
zandrel_allow(program/linux    zandrel_linux_words program search disk report document machine.h
                               base hw)
zandrel_allow(main             zandrel program program/linux document machine/emulated machine/dos)
zandrel_allow(tools/image      zandrel_image machine/emulated/geometry base hw)
zandrel_allow(machine/passthrough      zandrel_machine_passthrough x86_ports.h base hw)
zandrel_allow(machine/emulated/image    zandrel_machine_image base hw)
zandrel_allow(machine/emulated/host     zandrel_machine_host machine/emulated/image machine.h
                                        base hw)
zandrel_allow(machine/emulated/settings zandrel_machine_settings machine/emulated/image
                                        machine/passthrough base hw)
zandrel_allow(machine/emulated/geometry zandrel_machine_geometry base hw)
zandrel_allow(machine/emulated/bios     zandrel_machine_bios machine/emulated/geometry
                                        machine/emulated/image machine/emulated/settings
                                        machine.h base hw)
zandrel_allow(machine/emulated/ide      zandrel_machine_ide machine/emulated/geometry
                                        machine/emulated/image machine/emulated/settings base hw)
zandrel_allow(machine/emulated          zandrel_machine machine/emulated/bios
                                        machine/emulated/geometry machine/emulated/ide
                                        machine/emulated/host machine/emulated/settings
                                        machine/passthrough machine.h base hw)
zandrel_allow(machine/dos      - machine.h x86_ports.h base hw)

# Headers the build generates: the library that makes each, and the rooms that may include it.
set(zandrel_generated_headers zandrel_version.h)
set(zandrel_generated_target_zandrel_version.h zandrel_version)
set(zandrel_generated_users_zandrel_version.h program program/linux)
