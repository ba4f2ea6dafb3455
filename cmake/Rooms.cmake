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
zandrel_allow(report_texts     zandrel_report_texts)
zandrel_allow(machine.h        zandrel_machine_interface hw)
zandrel_allow(x86_ports.h      zandrel_machine_x86_ports)
zandrel_allow(report           zandrel_report disk report_texts machine.h base hw)
zandrel_allow(disk             zandrel_disk machine.h base hw)
zandrel_allow(search           zandrel_search disk report report_texts base hw)
zandrel_allow(program          zandrel_program search disk report report_texts machine.h base
                               hw)
zandrel_allow(document         zandrel_document)
zandrel_allow(program/linux    zandrel_linux_words program search disk report report_texts document
                               machine.h base hw)
zandrel_allow(main             zandrel program program/linux document machine machine/dos)
zandrel_allow(tools/image      zandrel_image machine/geometry base hw)
zandrel_allow(tools/report     zandrel_readback document report_texts hw)
zandrel_allow(machine/image    zandrel_machine_image base hw)
zandrel_allow(machine/host     zandrel_machine_host machine/image machine.h x86_ports.h base hw)
zandrel_allow(machine/settings zandrel_machine_settings machine/host machine/image base hw)
zandrel_allow(machine/geometry zandrel_machine_geometry base hw)
zandrel_allow(machine/bios     zandrel_machine_bios machine/geometry machine/image
                               machine/settings machine.h base hw)
zandrel_allow(machine/ide      zandrel_machine_ide machine/geometry machine/host machine/image
                               machine/settings base hw)
zandrel_allow(machine          zandrel_machine machine/bios machine/geometry machine/ide
                               machine/host machine/settings machine.h base hw)
zandrel_allow(machine/dos      - machine.h x86_ports.h base hw)

# Headers the build generates: the library that makes each, and the rooms that may include it.
set(zandrel_generated_headers zandrel_version.h)
set(zandrel_generated_target_zandrel_version.h zandrel_version)
set(zandrel_generated_users_zandrel_version.h program program/linux tools/report)
